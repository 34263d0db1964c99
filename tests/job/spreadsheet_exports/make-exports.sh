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

# A second sheet whose barcodes are numbers shown in a number format, as a sheet is that
# was typed in without formatting the barcode column as text: thousands separators
# (#,##0) in one file, scientific notation (0.00000E+00, as a narrow column shows a
# 13-digit number) in the other, and one barcode typed as text in each. Written here
# as a flat OpenDocument file (.fods), which is refused as it is, and exported as text
# with the cells as shown.
number_sheet() {  # style-xml value shown...
  local style=$1
  shift
  cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <number:number-style style:name="N1">$style</number:number-style>
  <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
 </office:automatic-styles>
 <office:body><office:spreadsheet><table:table table:name="Products">
XML
  while [ $# -gt 0 ]; do
    if [ "$1" = text ]; then
      cell="<table:table-cell office:value-type=\"string\"><text:p>$2</text:p></table:table-cell>"
    else
      cell="<table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" office:value=\"$1\"><text:p>$1</text:p></table:table-cell>"
    fi
    echo "  <table:table-row>$cell<table:table-cell office:value-type=\"string\"><text:p>$3</text:p></table:table-cell></table:table-row>"
    shift 3
  done
  echo ' </table:table></office:spreadsheet></office:body>'
  echo '</office:document>'
}
products=(4006381333931 - "Stabilo Boss highlighter"
          5901234123457 - "Shirt; size XL"
          text 0012345 "Tea, green"
          9780201379624 - "Eggs (6)")
number_sheet '<number:number number:decimal-places="0" number:min-integer-digits="1" number:grouping="true"/>' \
  "${products[@]}" >"$work/grouped.fods"
number_sheet '<number:scientific-number number:decimal-places="5" number:min-integer-digits="1" number:min-exponent-digits="2"/>' \
  "${products[@]}" >"$work/scientific.fods"
cp "$work/grouped.fods" "$here/grouped.fods"

export_sheet() {  # sheet name options
  soffice_run --convert-to "csv:Text - txt - csv (StarCalc):$3" --outdir "$work" "$work/$1.fods"
  mv "$work/$1.csv" "$here/$2"
}
export_sheet grouped grouped-semicolon.csv "59,34,76,1,,0,false,false,true"
export_sheet grouped grouped-comma.csv "44,34,76,1,,0,false,false,true"
export_sheet grouped grouped-tab.txt "9,34,76,1,,0,false,false,true"
export_sheet grouped grouped-utf-16.txt "9,34,65535,1,,0,false,false,true"
export_sheet scientific scientific-comma.csv "44,34,76,1,,0,false,false,true"

# The same sheet as Gnumeric saves it (gzip of XML), and text in forms that are no text
# list: a ZIP archive and a gzip file holding a text export, UTF-32 text.
ssconvert "$work/grouped.fods" "$here/grouped.gnumeric" 2>/dev/null
(cd "$here" && python3 -c 'import sys, zipfile
with zipfile.ZipFile("reference.zip", "w", zipfile.ZIP_DEFLATED) as z: z.write("reference.txt")')
gzip -9 -n -c "$here/reference.txt" >"$here/reference.txt.gz"
iconv -f UTF-8 -t UTF-32 "$here/reference.txt" >"$here/utf-32.txt"
