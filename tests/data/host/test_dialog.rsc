# A small dialog for the host's dialog tests: one of each control the host builds.
dialog 500
  caption "テスト"
  font 9 "IPAPGothic"
  style WS_POPUP WS_CAPTION WS_SYSMENU DS_CENTER DS_SETFONT
  rect 0 0 200 120
  groupbox -1 "グループ" 4 4 192 40
  text -1 "一行目\r二行目" 10 14 100 20
  picture 1080 "501" 150 12 16 8
  dropdown 1013 "" 10 50 100 60
  listbox 1020 "" 120 50 70 40
  checkbox 1005 "チェック" 10 70 60 10
  radio 1078 "一" 10 84 30 10 group
  radio 1079 "二" 50 84 30 10
  defbutton 1 "OK" 90 100 50 14
  button 2 "Cancel" 145 100 50 14
end

bitmap 501 4 2
  color "." 000000
  color "#" ffffff
  row ".#.#"
  row "#.#."
end
