# The five-field job written for awk, for comparison with
#   korvanex -s -d on  C,1,16  N,17,6,>,500000  U,23,4  n,27,6  F,33,12
# It writes the same bytes: comma-delimited, string fields in double quotes,
# CR LF after each record.  Input lines end with CR LF; the CR is simply never
# cut, since every field lies well before it.

function trim(s) {
    sub(/^ +/, "", s)
    sub(/ +$/, "", s)
    return s == "" ? " " : s   # a text of blanks keeps one blank
}

function nozeros(s) {          # leading zeros go, but one character stays
    if (s == "") return s
    sub(/^0+/, "", s)
    return s == "" ? "0" : s
}

BEGIN { ORS = "\r\n"; q = "\"" }

{
    amount = substr($0, 17, 6)
    if (amount + 0 <= 500000) next
    money = substr($0, 33, 12)
    gsub(/[$, ]/, "", money)
    print q trim(substr($0, 1, 16)) q "," nozeros(trim(amount)) "," \
          q toupper(trim(substr($0, 23, 4))) q "," trim(substr($0, 27, 6)) "," nozeros(money)
}
