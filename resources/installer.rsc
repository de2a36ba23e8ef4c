# The installer's drive dialog: the fixed drives with their free space, a button for the small
# installation (IDOK), one for the full installation (1001) and Cancel.
dialog DRIVEDLG
  caption "インストール先ドライブ"
  font 9 "ＭＳ Ｐゴシック"
  style WS_POPUP WS_CAPTION WS_SYSMENU DS_CENTER DS_SETFONT
  rect 0 0 186 102
  text -1 "インストールするドライブを選んでください。" 7 7 172 8
  listbox 1000 "" 7 19 172 56
  defbutton 1 "通常インストール" 7 81 64 14
  button 1001 "フルインストール" 75 81 64 14
  button 2 "ｷｬﾝｾﾙ" 143 81 36 14
end
