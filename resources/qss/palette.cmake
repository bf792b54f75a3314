# QDarkStyleSheet's blue-grey palette -> our neutral greys (selection blue kept).
set(DL_QSS_PALETTE
  "#19232D=#2D2D30"
  "#37414F=#252526"
  "#26486B=#2A3F55"
  "#455364=#3F3F46"
  "#54687A=#555558"
  "#60798B=#6A6A6E"
  "#9DA9B5=#A0A0A4"
)
