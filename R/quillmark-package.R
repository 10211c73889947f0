#' @keywords internal
#' @useDynLib quillmark
"_PACKAGE"
