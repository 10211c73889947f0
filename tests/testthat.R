library(testthat)
library(quillmark)

test_check("quillmark")
