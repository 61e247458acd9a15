# One line on standard error that says how far a build is, for scripts/run.sh and
# scripts/package.sh (sourced): rewritten in place on a terminal and erased when done; said
# once when standard error is a file. The build's whole output goes to a log, shown when the
# build fails.
#
#   progress_label="Building gazetik (first run only)"
#   progress_log="$(mktemp)"
#   some_build 2>&1 | show_progress    # with `shopt -s lastpipe`, so progress_shown is seen
#   end_progress
progress_shown=0

say_progress() {
  if [ -t 2 ]; then
    printf '\r\033[K%s: %s' "$progress_label" "$1" >&2
  elif [ "$progress_shown" = 0 ]; then
    printf '%s\n' "$progress_label" >&2
  fi
  progress_shown=1
}

# Progress lines of Ninja ("[12/96] Building ...") and Make ("[ 12%] Building ..."); Make's
# "Built target" lines come on every run and are no work.
show_progress() {
  local line
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$progress_log"
    if [[ $line =~ ^\[\ *([0-9]+/[0-9]+|[0-9]+%)\]\  && $line != *"Built target"* ]]; then
      say_progress "${BASH_REMATCH[1]}"
    fi
  done
}

# The line erased again, so that what follows starts on a clean row.
end_progress() {
  if [ "$progress_shown" = 1 ] && [ -t 2 ]; then printf '\r\033[K' >&2; fi
}
