# The control words that writers write and every reader knows, which the
# signs of typed text let go.

# Control words that writers put right after text, where it ends; after a
# drive they are the writer's, not a path.
text_end_words <- c("par", "pard", "line", "tab", "cell", "row", "sect", "page", "plain", "b", "i", "ul",
                    "ulnone", "strike", "super", "sub", "nosupersub", "scaps", "caps", "v", "cf", "f", "fs",
                    "highlight", "cb", "lang", "lquote", "rquote", "ldblquote", "rdblquote", "bullet", "endash",
                    "emdash", "nestcell", "nestrow", "lastrow", "intbl", "u")

# Control words that every reader knows, which a reader shows as what they
# mean rather than drop: the words writers put in text, and the paragraph's
# own.
reader_words <- c(text_end_words, "qc", "ql", "qr", "qj", "li", "ri", "fi", "sb", "sa", "sl", "slmult", "keepn",
                  "keep", "trowd", "trql", "trqc", "cellx", "emspace", "enspace", "chpgn", "chdate", "column", "i0",
                  "b0", "ul0", "outl", "shad", "dn", "up", "expnd", "charscalex")
