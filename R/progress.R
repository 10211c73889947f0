# A progress bar for a long batch: cli shows it only once the batch has run
# for a few seconds (its option cli.progress_show_after, 2 by default), and
# only on a console that redraws a line in place, never in a log.

# A function to call with the number of files done so far, and with `done
# = TRUE` at the end; it does nothing where no bar can show.
batch_progress <- function(total, env = parent.frame()) {
  if (total < 2L || !cli::is_dynamic_tty()) {
    return(function(done_files, done = FALSE) invisible())
  }
  bar <- cli::cli_progress_bar("Checking RTF files", total = total, clear = TRUE, .envir = env)
  function(done_files, done = FALSE) {
    if (done) cli::cli_progress_done(id = bar, .envir = env) else cli::cli_progress_update(id = bar, set = done_files,
                                                                                          .envir = env)
  }
}
