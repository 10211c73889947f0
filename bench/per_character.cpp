// The per-character design the package's checker is measured against: one
// stream call for every byte and a test of the byte before each brace.
// Loaded into R by the benchmark alone; it is not part of the package.
#include <cstdio>

#include <R_ext/Print.h>

extern "C" void per_character_check(char **path, int *status) {
  std::FILE *file = std::fopen(path[0], "r");
  if (file == nullptr) {
    Rprintf("Cannot open '%s' to check curly brackets\n", path[0]);
    *status = 1;
    return;
  }
  const char opening[] = "{\\rtf1";
  for (int i = 0; i < 6; ++i) {
    if (std::getc(file) != opening[i]) {
      Rprintf("First %d characters of RTF file must begin with '%s'. Ending early.\n", 6, opening);
      *status = 2;
      std::fclose(file);
      return;
    }
  }
  int open_lines[1000] = {1};
  int open_columns[1000] = {1};
  int depth = 1, line = 1, column = 6, previous = 0;
  bool completed = false;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    if (c == '\n') {
      ++line;
      column = 0;
      previous = c;
      continue;
    }
    ++column;
    if (c == '{' && previous != '\\') {
      if (depth + 1 > 999) {
        Rprintf("Sorry. The maximum depth of %d curly brackets reached.\n", 1000);
        *status = 3;
        std::fclose(file);
        return;
      }
      open_lines[depth] = line;
      open_columns[depth] = column;
      ++depth;
    } else if (c == '}' && previous != '\\') {
      if (depth-- == 0) {
        Rprintf("Line %d, column %d: '}' without prior '{'.\nStopping processing.\n", line, column);
        *status = 4;
        std::fclose(file);
        return;
      }
      if (depth == 0 && !completed) {
        Rprintf("RTF file is complete with closing '}' at line %d, column %d.\n", line, column);
        *status = 0;
        completed = true;
      }
    }
    previous = c;
  }
  for (int i = 0; i < depth; ++i) {
    Rprintf("Opening '{' of RTF file at line %d, column %d was never closed.\n", open_lines[i], open_columns[i]);
    *status = (open_lines[i] == 1 && open_columns[i] == 1) ? 5 : 6;
  }
  Rprintf("RTF file has %d lines in total.\n", line);
  std::fclose(file);
}
