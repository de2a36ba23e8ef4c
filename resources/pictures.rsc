# Pictures of the program: bitmap 119 (the setup dialog's picture) and icon 108 (the window
# class icon). Both are our own drawings.
bitmap 119 73 38
  color "k" 0b1030
  color "n" 1a2a5a
  color "b" 2f4f8f
  color "m" f4e9b0
  color "s" ffffff
  color "g" 1f4a2a
  color "h" 2f6a3a
  color "y" e8c860
  row "skkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkskkkkkkkkkkkkkkkkkkk"
  row "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkskkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
  row "kkkkkkkkkkkkkkkkkkkskkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkks"
  row "kkskkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkskkkkkkkkkkkkkkkkk"
  row "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkskkkkkkkkkkkkkkkkmkkkkkkkkkkkkkkkkk"
  row "kkkkkkkkkkkkkkkkkkkkkskkkkkkkkkkkkkkkkkkkkkkkkkkkkkkmmmmmmmkkkkkkkkkkkkkk"
  row "kkkkskkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkmmmmmmmmmkkkkkkkkkkkkk"
  row "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkskkkkkkkkkmmmmmmmmmmmkkkkkkkkkkkk"
  row "kkkkkkkkkkkkkkkkkkkkkkkskkkkkkkkkkkkkkkkkkkkkkkkkkmmmmmmmmmmmkkkkkkkkkkkk"
  row "kkkkkkskkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkmmmmmmmmmmmkkkkkkkkkkkk"
  row "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkskkkkkkmmmmmmmmmmmmmkkkkkkkkkkk"
  row "kkkkkkkkkkkkkkkkkkkkkkkkkskkkkkkkkkkkkkkkkkkkkkkkkmmmmmmmmmmmkkkkkkkkkkkk"
  row "nnnnnnnnsnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnmmmmmmmmmmmsnnnnnnnnnnn"
  row "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsnnnnnmmmmmmmmmmmnnnnnnnnnnnn"
  row "nnnnnnnnnnnnnnnnnnnnnnnnnnnsnnnnnnnnnnnnnnnnnnnnnnnmmmmmmmmmnnnnnnnnnnnnn"
  row "nnnnnnnnnnsnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnmmmmmmmnnnnsnnnnnnnnn"
  row "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsnnnnnnnnmnnnnnnnnnnnnnnnnn"
  row "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnsnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
  row "nnnnnnnnnnnnsnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsnnnnnnn"
  row "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsnnnnnnnnnnnnnnnnnnnnnnnn"
  row "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
  row "nnnnnnnnnnnnnnsnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsnnnnn"
  row "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbsbbbbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbsbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbkkkkkkkkkbbbbbbbbbbbbbgggggggggggggbbbbbbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbkkkkkkkkkbbbbbbbbbbgggggggggggggggggggbbbbbbbbbbbbbbbbbbbbb"
  row "bbbbbbbbbbbbbbkkyyykkkkbbbbbbbbggggggggggggggggggggggggbbbbbbbbbbbbbbbbbb"
  row "gbbbbbbbbbbbbbkkyyykkkkbbbbbbggggggggggggggggggggggggggggbbbbbbbbbbbbbbbb"
  row "gggbbbbbbbbbbbkkkkkkkkkhbbbgggggggggggggggggggggggghhhhhhhhhhbbbbbbbbbbbb"
  row "gggggbbbbbbhhhkkkkkkkkkhhhggggggggggggggggggggggghhhhhhhhhhhhhhhbbbbbbbbb"
  row "ggggggggbhhhhhhhhhhhhhhhhhhhggggggggggggggggggghhhhhhhhhhhhhhhhhhhbbbbbbb"
  row "ggggggghhhhhhhhhhhhhhhhhhhhhhhggggggggggggggghhhhhhhhhhhhhhhhhhhhhhhggggg"
  row "ggggghhhhhhhhhhhhhhhhhhhhhhhhhhhgggggggggghhhhhhhhhhhhhhhhhhhhhhhhhhhhggg"
  row "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
  row "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
  row "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
  row "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
end

icon 108 16 16
  color "." none
  color "m" f4e9b0
  color "k" 0b1030
  row "................"
  row "....kkkkkkkk...."
  row "...kkkkkkkkkk..."
  row "..kkkmmkkkkkkk.."
  row ".kkkmmkkkkkkkkk."
  row ".kkmmmkkkkkkkkk."
  row ".kkmmmkkkkkkkkk."
  row ".kkmmmkkkkkkkkk."
  row ".kkmmmmkkkkkkkk."
  row ".kkmmmmkkkkkkkk."
  row ".kkmmmmmmkkkmkk."
  row ".kkkmmmmmmmmkkk."
  row "..kkkmmmmmmkkk.."
  row "...kkkkkkkkkk..."
  row "....kkkkkkkk...."
  row "................"
end
