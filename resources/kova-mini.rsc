# The story game's own resources: the setup dialog (102), its picture (119) and the program's
# icon (108). Texts are UTF-8 here; the program sees them in code page 932.

dialog 102
  caption "初期設定"
  font 9 "ＭＳ Ｐゴシック"
  style WS_POPUP WS_CAPTION WS_SYSMENU DS_CENTER DS_SETFONT
  rect 0 0 299 135
  groupbox -1 "説明" 6 6 154 56
  text -1 "「KOVA」、お買い求めいただきありがとうございます。\rこのアプリケーションは、メール会員様及び「ＫＯＶＡ」をお買い求めいただいた、お客様のためのミニゲームです。" 13 15 143 44
  picture 1080 "119" 164 6 73 38
  text -1 "3Dドライバー設定" 6 73 52 8
  dropdown 1013 "" 67 71 225 65
  text -1 "3D描画設定" 6 93 36 8
  dropdown 1019 "" 66 90 104 60
  defbutton 1 "開始" 178 91 50 14
  button 2 "ｷｬﾝｾﾙ" 242 92 50 14
  text -1 "タイトルコール" 6 113 43 8
  dropdown 1014 "" 66 110 48 112
  checkbox 1005 "フルスクリーン" 125 112 58 10
  radio 1078 "きれい" 195 114 35 10 group
  radio 1079 "きたない" 251 113 41 10
end

# A seaside dawn with the white lighthouse on its cape, our own picture.
bitmap 119 110 58
  color "a" 2c4a8c
  color "b" 46639e
  color "c" 6c82b4
  color "d" a79bc0
  color "e" f0b89a
  color "f" ffd9a8
  color "s" 4a6f9c
  color "t" 2f4f7a
  color "u" 1d3558
  color "l" 3a3446
  color "w" f2efe6
  color "r" c43e3a
  color "y" fff2b0
  color "k" 232330
  color "g" ffe9a0
  row "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  row "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  row "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  row "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  row "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaakkkkkkaaaaaaaaaaaaaaaaaaa"
  row "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaayyyyaaaaaaaaaaaaaaaaaaaa"
  row "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbyyyybbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbyyyybbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbyyyybbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbyyyybbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbwwwwbbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbrrrrbbbbbbbbbbbbbbbbbbbb"
  row "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccrrrrcccccccccccccccccccc"
  row "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccrrrrcccccccccccccccccccc"
  row "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccrrrrcccccccccccccccccccc"
  row "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccrrrrrrccccccccccccccccccc"
  row "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccwwwwwwccccccccccccccccccc"
  row "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccwwwwwwccccccccccccccccccc"
  row "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddwwwwwwddddddddddddddddddd"
  row "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddwwwwwwddddddddddddddddddd"
  row "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddwwwwwwddddddddddddddddddd"
  row "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddrrrrrrddddddddddddddddddd"
  row "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddrrrrrrddddddddddddddddddd"
  row "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddrrrrrrddddddddddddddddddd"
  row "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrreeeeeeeeeeeeeeeeeee"
  row "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrreeeeeeeeeeeeeeeeeee"
  row "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeewwwwwweeeeeeeeeeeeeeeeeee"
  row "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeewwwwwweeeeeeeeeeeeeeeeeee"
  row "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeewwwwwweeeeeeeeeeeeeeeeeee"
  row "eeeeeeeeeeeeeeeeeeeeeeeeeeeegggggeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeewwwwwweeeeeeeeeeeeeeeeeee"
  row "fffffffffffffffffffffffffffgggggggffffffffffffffffffffffffffffffffffffffffffffffffffwwwwwwwwllllllllllllllllll"
  row "ffffffffffffffffffffffffffgggggggggfffffffffffffffffffffffffffffffffffffffffffffffllllllllllllllllllllllllllll"
  row "ffffffffffffffffffffffffffgggggggggfffffffffffffffffffffffffffffffffffffffffffffllllllllllllllllllllllllllllll"
  row "ffffffffffffffffffffffffffgggggggggfffffffffffffffffffffffffffffffffffffffffffflllllllllllllllllllllllllllllll"
  row "ffffffffffffffffffffffffffgggggggggfffffffffffffffffffffffffffffffffffffffffflllllllllllllllllllllllllllllllll"
  row "ffffffffffffffffffffffffffgggggggggfffffffffffffffffffffffffffffffffffffffflllllllllllllllllllllllllllllllllll"
  row "ssssssssssssfssssssssssssssssssssssfssssssssssssssssssssssfsssssssssssssssllllllllllllllllllllllllllllllllllll"
  row "ssssssssssssssssssssfssssssssssssssssssssssfssssssssssssssssssssssfsssssllllllllllllllllllllllllllllllllllllll"
  row "sssssfssssssssssssssssssssssfssssssssssssssssssssssfssssssssssssssssssllllllllllllllllllllllllllllllllllllllll"
  row "sssssssssssssfssssssssssssssssssssssfssssssssssssssssssssssfssssssssslllllllllllllllllllllllllllllllllllllllll"
  row "sssssssssssssssssssssfssssssssssssssssssssssfsssssssssssssssssssssslllllllllllllllllllllllllllllllllllllllllll"
  row "ssssssfssssssssssssssssssssssfssssssssssssssssssssssfsssssssssssslllllllllllllllllllllllllllllllllllllllllllll"
  row "ssssssssssssssfssssssssssssssssssssssfssssssssssssssssssssssfsssllllllllllllllllllllllllllllllllllllllllllllll"
  row "ssssssssssssssssssssssfssssssssssssssssssssssfssssssssssssssssllllllllllllllllllllllllllllllllllllllllllllllll"
  row "tttttttfttttttttttttttttttttttfttttttttttttttttttttttftttttttlllllllllllllllllllllllllllllllllllllllllllllllll"
  row "tttttttttttttttfttttttttttttttttttttttfttttttttttttttttttttttlllllllllllllllllllllllllllllllllllllllllllllllll"
  row "fttttttttttttttttttttttfttttttttttttttttttttttfttttttttttttttlllllllllllllllllllllllllllllllllllllllllllllllll"
  row "ttttttttfttttttttttttttttttttttfttttttttttttttttttttttfttttttlllllllllllllllllllllllllllllllllllllllllllllllll"
  row "tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttlllllllllllllllllllllllllllllllllllllllllllllllll"
  row "tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttlllllllllllllllllllllllllllllllllllllllllllllllll"
  row "tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttlllllllllllllllllllllllllllllllllllllllllllllllll"
  row "tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttlllllllllllllllllllllllllllllllllllllllllllllllll"
  row "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuulllllllllllllllllllllllllllllllllllllllllllllllll"
  row "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuulllllllllllllllllllllllllllllllllllllllllllllllll"
  row "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuulllllllllllllllllllllllllllllllllllllllllllllllll"
  row "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuulllllllllllllllllllllllllllllllllllllllllllllllll"
  row "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuulllllllllllllllllllllllllllllllllllllllllllllllll"
  row "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuulllllllllllllllllllllllllllllllllllllllllllllllll"
end

icon 108 32 32
  color "." none
  color "b" 2c4a8c
  color "w" f2efe6
  color "r" c43e3a
  color "y" fff2b0
  color "k" 232330
  color "s" 6c9cd0
  row "................................"
  row "...........ssssssssss..........."
  row "........ssssbbbbbbbbssss........"
  row ".......sssbbbbbbbbbbbbsss......."
  row "......ssbbbbbkkkkkkbbbbbss......"
  row ".....ssbbbbbbbyyyybbbbbbbss....."
  row "....ssbbbbbbbbyyyybbbbbbbbss...."
  row "...ssbbbbbbbbbyyyybbbbbbbbbss..."
  row "..ssbbbbbbbbbbyyyybbbbbbbbbbss.."
  row "..ssbbbbbbbbbbwwwwbbbbbbbbbbss.."
  row "..sbbbbbbbbbbbrrrrbbbbbbbbbbbs.."
  row ".ssbbbbbbbbbbrrrrrrbbbbbbbbbbss."
  row ".sbbbbbbbbbbbrrrrrrbbbbbbbbbbbs."
  row ".sbbbbbbbbbbbrrrrrrbbbbbbbbbbbs."
  row ".sbbbbbbbbbbbwwwwwwbbbbbbbbbbbs."
  row ".sbbbbbbbbbbbwwwwwwbbbbbbbbbbbs."
  row ".sbbbbbbbbbbbwwwwwwbbbbbbbbbbbs."
  row ".sbbbbbbbbbbbwwwwwwbbbbbbbbbbbs."
  row ".sbbbbbbbbbbbrrrrrrbbbbbbbbbbbs."
  row ".sbbbbbbbbbbbrrrrrrbbbbbbbbbbbs."
  row ".ssbbbbbbbbbbrrrrrrbbbbbbbbbbss."
  row "..sbbbbbbbbbrrrrrrrrbbbbbbbbbs.."
  row "..ssbbbbbbbbwwwwwwwwbbbbbbbbss.."
  row "..ssbbbbbbbbwwwwwwwwbbbbbbbbss.."
  row "...ssssssssswwwwwwwwsssssssss..."
  row "....sssssssswwwwwwwwssssssss...."
  row ".....ssssssswwwwwwwwsssssss....."
  row "......ssssssssssssssssssss......"
  row ".......ssssssssssssssssss......."
  row "........ssssssssssssssss........"
  row "...........ssssssssss..........."
  row "................................"
end
