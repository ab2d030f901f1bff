# The reference pages of the exports, made from the contracts of parvello.h:
#   awk -v out=DIR -v version=V -v date=YYYY-MM-DD -f reference_pages.awk parvello.h
# writes DIR/NAME.3 for each export, DIR/parvello.3 (what the header says
# of them all) and DIR/reference.txt, the same as plain text.
#
# A contract is a comment that starts with its ordinals ("1:", "8, 9:") and
# comes right before the declarations it is of; the first comment of the
# header, and the one that starts "Each export's contract", are of them all.

function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
# A text line as roff takes it: backslashes written \e, and a line that
# would start a request made text.
function roff(s) {
    gsub(/\\/, "\\e", s)
    if (s ~ /^[.']/) s = "\\&" s
    return s
}
# The declaration as hosts write it: no export macros, single spaces.
function declaration(s) {
    gsub(/PARVELLO_API |PARVELLO_CALL /, "", s)
    gsub(/[ \t]+/, " ", s)
    sub(/\( /, "(", s)
    return trim(s)
}
# Text in lines of at most 78 bytes, broken between words.
function wrap(s,    words, n, i, line, all) {
    n = split(s, words, " ")
    line = ""; all = ""
    for (i = 1; i <= n; i++) {
        if (line != "" && length(line) + 1 + length(words[i]) > 78) { all = all line "\n"; line = words[i] }
        else line = line (line == "" ? "" : " ") words[i]
    }
    return all line
}
# The part of a contract before its first ". ", "; " or ": ".
function summary(text,    at) {
    at = match(text, /(\. |; |: |\.$)/)
    return at ? substr(text, 1, at - 1) : text
}

BEGIN { in_comment = 0; count = 0; general = ""; page_list = "" }

# A comment: its lines, their leading "/*" and " *" taken off.
/^\/\*/ || in_comment {
    line = $0
    if (!in_comment) { comment = ""; in_comment = 1; sub(/^\/\*[ ]?/, "", line) }
    else sub(/^ \*[ ]?/, "", line)
    ends = sub(/[ ]*\*\/[ ]*$/, "", line)
    comment = comment (comment == "" ? "" : "\n") line
    if (ends) {
        in_comment = 0
        if (++comments == 1 || comment ~ /^Each export.s contract/) {
            sub(/^Each export.s contract, by ordinal\. /, "", comment)
            general = general (general == "" ? "" : "\n\n") comment
        }
        pending = comment
        pending_declarations = 0
    }
    next
}

# Declarations right after a contract, up to each one's ';'.
/^PARVELLO_API / || collecting {
    text = collecting ? text " " $0 : $0
    collecting = ($0 !~ /;[ ]*$/)
    if (collecting) next
    if (pending ~ /^[0-9]+(, [0-9]+)*: /) {
        name = text
        sub(/\(.*/, "", name)
        sub(/.* /, "", name)
        sub(/^\*+/, "", name)
        count++
        names[count] = name
        synopsis[count] = declaration(text)
        ordinals = pending
        sub(/:.*/, "", ordinals)
        split(ordinals, numbers, ", ")
        ordinal[count] = numbers[pending_declarations + 1]
        contract = pending
        sub(/^[0-9]+(, [0-9]+)*: /, "", contract)
        contracts[count] = contract
        pending_declarations++
    }
    next
}

/^[ \t]*$/ { next }
{ if (!collecting) pending = "" }

function write_text(file, text,    lines, n, i, line) {
    n = split(text, lines, "\n")
    for (i = 1; i <= n; i++) {
        line = trim(lines[i])
        if (line == "") print ".PP" > file
        else print roff(wrap(line)) > file
    }
}
function header(file, title, section, name, what,    line) {
    print ".\\\" Made from parvello.h by reference_pages.awk: edit the header, not this." > file
    print ".TH " title " " section " " date " \"Parvello " version "\" \"Parvello Library Functions\"" > file
    print ".SH NAME" > file
    line = roff(wrap(name " - " what))
    sub(/ - /, " \\\\- ", line)
    print line > file
}
function see_also(file, self,    k, list) {
    list = self == "parvello" ? "" : ".BR parvello (3)"
    for (k = 1; k <= count; k++)
        if (names[k] != self) list = list (list == "" ? "" : ",\n") ".BR " names[k] " (3)"
    print ".SH SEE ALSO" > file
    print list ",\n.BR parvello (1)" > file
}

END {
    for (k = 1; k <= count; k++) {
        file = out "/" names[k] ".3"
        header(file, toupper(names[k]), 3, names[k], summary(contracts[k]))
        print ".SH SYNOPSIS" > file
        print ".nf" > file
        print ".B #include <parvello.h>" > file
        print ".sp" > file
        print ".B \"" roff(synopsis[k]) "\"" > file
        print ".fi" > file
        print ".SH DESCRIPTION" > file
        write_text(file, contracts[k])
        print ".PP" > file
        print "Export " ordinal[k] " of Parvello.dll, by name and at ordinal " ordinal[k] "," > file
        print "__stdcall in the 32-bit DLL; in libparvello.so.1 a C function (cdecl)." > file
        print "Texts, threads, the build settings and the environment are in" > file
        print ".BR parvello (3)." > file
        see_also(file, names[k])
        close(file)
    }
    file = out "/parvello.3"
    header(file, "PARVELLO", 3, "parvello", "the exports of Parvello.dll and libparvello.so.1")
    print ".SH SYNOPSIS" > file
    print ".nf" > file
    print ".B #include <parvello.h>" > file
    print ".sp" > file
    for (k = 1; k <= count; k++) print ".B \"" roff(synopsis[k]) "\"" > file
    print ".fi" > file
    print ".SH DESCRIPTION" > file
    write_text(file, general)
    see_also(file, "parvello")
    close(file)

    # The plain text: every page's contents, for readers without man.
    file = out "/reference.txt"
    print "Parvello " version ": the exports, from parvello.h" > file
    print "" > file
    print general > file
    for (k = 1; k <= count; k++) {
        print "" > file
        print "----------------------------------------------------------------------" > file
        print ordinal[k] ". " names[k] " - " summary(contracts[k]) > file
        print "" > file
        print "    #include <parvello.h>" > file
        print "    " synopsis[k] > file
        print "" > file
        print contracts[k] > file
    }
    close(file)
}
