// DOS wildcard matching, case by case, written out by hand from DOS's rule:
// pattern and name are each split at the first dot into an 8-character
// name field and a 3-character extension field, cut to those widths and
// padded with blanks; '*' fills the rest of its field with '?'; '?'
// matches any character, padding included; an empty pattern matches
// nothing. The names are DOS names, as a directory's entries have them.
// Read by the unit tests and by the names fuzz target at its start.
#ifndef TARNIX_TESTS_DOS_MATCH_CASES_H_
#define TARNIX_TESTS_DOS_MATCH_CASES_H_

struct dos_match_case {
  const char *pattern, *name;
  bool match;
};

inline constexpr dos_match_case dos_match_cases[] = {
    // "*.*" is every name, "*" only those without an extension.
    {"*.*", "README.TXT", true},
    {"*.*", "README", true},
    {"*.*", "12345678.123", true},
    {"*", "README", true},
    {"*", "README.TXT", false},
    {"*.", "A", true},
    {"*.", "A.B", false},
    // '?' matches the padding too, so it stands for "one character or none"
    // at the end of a field, and never for more.
    {"A?.TXT", "A.TXT", true},
    {"A?.TXT", "AB.TXT", true},
    {"A?.TXT", "ABC.TXT", false},
    {"?", "A", true},
    {"?", "AB", false},
    {"?", "A.B", false},
    {"??", "A", true},
    {"??", "AB", true},
    {"??", "ABC", false},
    {"?.?", "A", true},
    {"?.?", "A.B", true},
    {"?.?", "AB.B", false},
    {"?.?", "A.BC", false},
    {"*.?", "X", true},
    {"*.?", "X.A", true},
    {"*.?", "X.AB", false},
    {"*.T?", "X.T", true},
    {"*.T?", "X.TX", true},
    {"*.T?", "X.TXT", false},
    {"*.T?T", "X.TXT", true},
    {"*.T?T", "X.T", false},
    {"*.T?T", "X.TAX", false},
    {"????????", "ABCDEFGH", true},
    {"????????", "ABCDEFGH.X", false},
    {"????????.???", "A", true},
    {"????????.???", "ABCDEFGH.XYZ", true},
    {"*.???", "X", true},
    // '*' fills the rest of its field: what follows it there counts for
    // nothing, and it never reaches into the other field.
    {"A*B.TXT", "AXYZ.TXT", true},
    {"A*B.TXT", "A.TXT", true},
    {"A*B.TXT", "B.TXT", false},
    {"*A", "B", true},
    {"*A", "B.C", false},
    {"A*", "A", true},
    {"A*", "ABCDEFGH", true},
    {"A*", "BA", false},
    {"A*", "A.B", false},
    {"A*.*", "AB.C", true},
    {"A*.*", "BA.C", false},
    {"**", "ABC", true},
    {"*.*X", "A.B", true},
    {"*.X*", "A.XYZ", true},
    {"*.X*", "A.X", true},
    {"*.X*", "A.YX", false},
    {"*.X*", "A", false},
    // Without a dot the extension is blank.
    {"A", "A", true},
    {"A", "A.B", false},
    {"A.", "A", true},
    {"A.*", "A", true},
    {"A.*", "A.TXT", true},
    {"A.*", "AB.TXT", false},
    {"README.TXT", "README.TXT", true},
    {"README.TXT", "README.TXA", false},
    // Each field is cut to its width.
    {"LONGFILENAME.TEXT", "LONGFILE.TEX", true},
    {"ABCDEFGHIJ", "ABCDEFGH", true},
    {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},
    {"A.TEXT", "A.TEX", true},
    {"A.TEXT", "A.TXT", false},
    {"ABCDEFGH?", "ABCDEFGH", true},
    {"ABCDEFGH*.TXT", "ABCDEFGH.TXT", true},
    // Only the first dot splits: later ones are the extension's own
    // characters, which no DOS name holds.
    {"A.B.C", "A.B", false},
    {"*.A.B", "X.A", false},
    {"*.A.*", "X.A", false},
    // A name field left blank is matched by no name.
    {".", "A", false},
    {".TXT", "A.TXT", false},
    {"", "A", false},
    {"", "README.TXT", false},
    // A blank typed in a pattern matches only padding.
    {"A .TXT", "A.TXT", true},
    {"A B", "A", false},
    // Case in the pattern does not count; made names match as any other.
    {"readme.txt", "README.TXT", true},
    {"a*.t?t", "ABC.TXT", true},
    {"r?adme.*", "README.TXT", true},
    {"README~1.*", "README~1.TXT", true},
    {"README*.TXT", "README~1.TXT", true},
    {"README.*", "README~1.TXT", false},
};

#endif  // TARNIX_TESTS_DOS_MATCH_CASES_H_
