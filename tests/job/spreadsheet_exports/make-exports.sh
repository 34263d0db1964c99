#!/usr/bin/env bash
# Makes the spreadsheet fixtures of the export tests: one small sheet of products, typed
# here, is imported into LibreOffice Calc with every column as Text (the usual way to
# keep a barcode's leading zeros) and saved as an .ods and an .xlsx, and the .ods is
# exported as text the ways an administrator would export it. The files are committed;
# run this again (it needs LibreOffice: soffice) only to change the sheet.
#
# Usage: tests/job/spreadsheet_exports/make-exports.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The sheet: a header and one product a row, cells separated by tabs (no cell holds
# one). Leading zeros, accents, a quote inside a cell, a ";" and a "," inside cells, and
# prices with the euro sign and a decimal comma.
tab=$'\t'
rows=(
  "Barcode${tab}Description${tab}Group${tab}Price"
  "0012345${tab}Café crème 1/2 l${tab}Obst & Gemüse${tab}€ 10,19"
  "0042${tab}Pipe 3-3/4\" copper${tab}Hardware${tab}€ 4,50"
  "4006381333931${tab}Tea; green, loose${tab}Tea & Coffee${tab}€ 3,99"
  "0000789${tab}Crème brûlée${tab}Desserts${tab}€ 2,49"
  "5901234123457${tab}Größe XL – Shirt${tab}Clothing${tab}€ 19,90"
  "00123${tab}Smørrebrød${tab}Deli${tab}€ 6,00"
  "9780201379624${tab}Œufs frais (6)${tab}Dairy${tab}€ 2,10"
  "012${tab}Garçon \"Le Petit\"${tab}Books${tab}€ 12,00"
  "4000417025005${tab}Oven 350° thermometer${tab}Kitchen${tab}€ 8,75"
  "0000000000017${tab}Wait… “quoted”${tab}Misc${tab}€ 0,99"
  "8712345678906${tab}Milk 2 1/2 gal${tab}Dairy${tab}€ 1,29"
  "0099${tab}Jalapeño [hot], 200 g${tab}Deli${tab}€ 3,33"
  "7311${tab}Tom’s ‘best’ _N01 tea${tab}Misc${tab}€ 5,00"
)
printf '%s\r\n' "${rows[@]}" >"$work/sheet.tsv"

# The reference: the same cells joined by ";" with no quotes at all, as a user types
# the database by hand (UTF-8, CR LF); a ";" inside a cell is typed as ",", which is
# what the database makes of it.
printf '%s\r\n' "${rows[@]}" | tr ';\t' ',;' >"$here/reference.txt"

# Calc's CSV filter options: separator, text delimiter, character set, first line,
# column formats (2: Text), language, then for export: quote all text cells, (unused),
# save cell contents as shown.
soffice_run() { soffice --headless --norestore "-env:UserInstallation=file://$work/profile" "$@" >/dev/null; }
soffice_run --infilter="Text - txt - csv (StarCalc):9,0,76,1,1/2/2/2/3/2/4/2" \
  --convert-to ods --outdir "$work" "$work/sheet.tsv"
cp "$work/sheet.ods" "$here/sheet.ods"
soffice_run --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir "$work" "$work/sheet.ods"
cp "$work/sheet.xlsx" "$here/sheet.xlsx"

export_as() {  # name options
  soffice_run --convert-to "csv:Text - txt - csv (StarCalc):$2" --outdir "$work" "$work/sheet.ods"
  mv "$work/sheet.csv" "$here/$1"
}
export_as semicolon-quoted.csv "59,34,76,1,,0,true,false,true"  # ";", every text cell quoted
export_as comma.csv "44,34,76,1,,0,false,false,true"            # ",", quoted where needed
export_as tab.txt "9,34,76,1,,0,false,false,true"               # tab, quoted where needed
export_as windows-1252.csv "59,34,1,1,,0,false,false,true"      # ";" in Windows-1252
export_as utf-16.txt "9,34,65535,1,,0,false,false,true"         # "Unicode text": UTF-16, tab
