#!/usr/bin/env bash
# Runs the built swap-demo in one situation and compares its standard output
# (byte for byte), its standard error and its exit status with what they must
# be. Exit status: 0 when all three match, 1 when one does not, 77 when a tool
# the situation needs is missing (CTest then reports the test as skipped).
#
# usage: program_runs.sh [--wine] [--time-limit SECONDS] RUN COMMAND...
#   --wine        the program is a Windows one, run under Wine: its text
#                 streams end lines with CR LF, it knows no SIGPIPE, and a
#                 few faults never reach it (see the runs that say so)
#   --time-limit  how long the run may take before it counts as hung
#                 (default 100 s)
#   RUN      one of the situations below, e.g. complete, stdout_full,
#            write_fails_4 or write_fails_4_and_next
#   COMMAND  how to start the program: its path, after an emulator if any
set -u

wine=no
time_limit=100
while [ $# -gt 0 ]; do
    case $1 in
    --wine) wine=yes ;;
    --time-limit) time_limit=${2-}; shift ;;
    *) break ;;
    esac
    shift
done
[ $# -ge 2 ] || { echo "usage: $0 [--wine] [--time-limit SECONDS] RUN COMMAND..." >&2; exit 2; }
run=$1
shift
program=("$@")
command -v "${program[0]}" >/dev/null || { echo "skipped: ${program[0]} is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program's starting values, and its whole output formed independently of
# it: printf's %11d is the same right-justified decimal field.
a=42
b=-7
complete_output() {
    printf ' before swap:  a     b\n%11d%11d\n after swap:  a     b\n%11d%11d\n' "$a" "$b" "$b" "$a"
}

# Each line feed written becomes CR LF where the platform's text streams
# translate them; an unfinished last line gets no CR, as it got no line feed.
translated() {
    if [ "$wine" = yes ]; then sed -z 's/\n/\r\n/g'; else cat; fi
}

# The report a failed run writes on standard error.
report() {  # report NAME MESSAGE
    printf '\nraised %s : %s\n' "$1" "$2"
}

# The ten writes of a complete run in order, the last being the line feed that
# closing adds: how many bytes of the complete output precede each, whether
# its line is unfinished at that point (so closing must still end it), and the
# place its failure is reported at.
write_table=(
    " 1   0  no   line 1: cannot write a text"
    " 2  22  yes  line 1: cannot write a line feed"
    " 3  23  no   line 2: cannot write a value field"
    " 4  34  yes  line 2: cannot write a value field"
    " 5  45  yes  line 2: cannot write a line feed"
    " 6  46  no   line 3: cannot write a text"
    " 7  67  yes  line 3: cannot write a line feed"
    " 8  68  no   line 4: cannot write a value field"
    " 9  79  yes  line 4: cannot write a value field"
    "10  90  yes  line 4: cannot write a line feed"
)

# Faults are injected only into calls on the files that standard output and
# standard error go to, so that writes made by a runtime of the program's own
# (a sanitizer's, say) neither count nor fail.
on_output_files=(-P "$work/out" -P "$work/err")

expected_status=0
expect_stdout=yes
complete_output >"$work/expected_out"
: >"$work/expected_err"
stdin=/dev/null
injection=()
ignore_sigpipe=no

case $run in
complete) ;;
arguments)
    program+=(--help -x "" "no such file" "$(printf '\001')")
    ;;
stdin_closed)
    stdin=closed
    ;;
stdin_endless)
    stdin=/dev/zero
    ;;
stdout_full | both_full)
    [ -w /dev/full ] || { echo "no /dev/full here"; exit 77; }
    ;;&
stdout_full)
    stdout=/dev/full
    report device_error "standard output, line 1: cannot write a text: No space left on device" \
        >"$work/expected_err"
    expected_status=1
    ;;
stdout_closed)
    stdout=closed
    report device_error "standard output, line 1: cannot write a text: Bad file descriptor" \
        >"$work/expected_err"
    expected_status=1
    ;;
both_full)
    stdout=/dev/full
    stderr=/dev/full
    expected_status=1
    ;;
both_closed)
    stdout=closed
    stderr=closed
    expected_status=1
    # Wine opens the standard handles anew for a process that has none, so
    # the program writes to those and completes.
    [ "$wine" = yes ] && expected_status=0
    ;;
broken_pipe_ignored | broken_pipe_default)
    stdout=pipe_without_reader
    ;;&
broken_pipe_ignored)
    ignore_sigpipe=yes
    report device_error "standard output, line 1: cannot write a text: Broken pipe" \
        >"$work/expected_err"
    expected_status=1
    ;;
broken_pipe_default)
    if [ "$wine" = yes ]; then
        # Windows has no SIGPIPE: the write fails, whatever the disposition.
        report device_error "standard output, line 1: cannot write a text: Broken pipe" \
            >"$work/expected_err"
        expected_status=1
    else
        # The program keeps the disposition it inherits, so SIGPIPE ends it.
        expected_status=$((128 + 13))
    fi
    ;;
close_fails)
    injection=("${on_output_files[@]}" -e trace=close -e inject=close:error=EIO)
    if [ "$wine" = no ]; then
        report close_error "standard output: cannot close: Input/output error" >"$work/expected_err"
        expected_status=1
    fi
    # Wine's close of a handle answers success whatever the host's close
    # says, so the program never learns of the failure and completes.
    ;;
close_fails_after_write_fails)
    # Once a write has failed, the report names that write: a close that
    # would fail as well changes nothing.
    injection=("${on_output_files[@]}" -e trace=write,close -e inject=write:error=EIO:when=1
        -e inject=close:error=EIO)
    : >"$work/expected_out"
    report device_error "standard output, line 1: cannot write a text: Input/output error" \
        >"$work/expected_err"
    expected_status=1
    ;;
zero_write)
    # The first value field's write is answered as if nothing was taken: the
    # program must give up, not ask again forever.
    injection=("${on_output_files[@]}" -e trace=write -e inject=write:retval=0:when=3)
    if [ "$wine" = no ]; then
        head -c 23 <(complete_output) >"$work/expected_out"
        report device_error "standard output, line 2: cannot write a value field: Input/output error" \
            >"$work/expected_err"
        expected_status=1
    fi
    # Wine writes to a file again until all of a piece is taken, so a single
    # write that takes nothing is absorbed below the program.
    ;;
interrupted_write)
    # An interrupted write is tried again: nothing is lost and nothing fails.
    injection=("${on_output_files[@]}" -e trace=write -e inject=write:error=EINTR:when=3)
    ;;
partial_write)
    # The first value field's write is answered as if only its first five
    # bytes were taken (they are in fact dropped): the rest of the field must
    # follow from where the system stopped, and nothing else is repeated.
    injection=("${on_output_files[@]}" -e trace=write -e inject=write:retval=5:when=3)
    { head -c 23 <(complete_output); tail -c +29 <(complete_output); } >"$work/expected_out"
    ;;
write_fails_*)
    spec=${run#write_fails_}
    write=${spec%_and_next}
    read -r _ kept unfinished place < <(printf '%s\n' "${write_table[@]}" | awk -v n="$write" '$1 == n')
    [ -n "${kept-}" ] || { echo "no write $write in a run"; exit 2; }
    if [ "$spec" = "$write" ]; then
        # Only write N fails: closing still ends an unfinished line.
        injection=("${on_output_files[@]}" -e trace=write -e "inject=write:error=EIO:when=$write")
        { head -c "$kept" <(complete_output); [ "$unfinished" = yes ] && [ "$write" -lt 10 ] && printf '\n'; } \
            >"$work/expected_out"
        if [ "$write" -lt 10 ]; then
            report device_error "standard output, $place: Input/output error" >"$work/expected_err"
        else
            report close_error "standard output, $place: Input/output error" >"$work/expected_err"
        fi
    else
        # Write N fails and so does the next one, which is the closing line
        # feed where the line is unfinished and the report itself otherwise.
        injection=("${on_output_files[@]}" -e trace=write -e "inject=write:error=EIO:when=$write..$((write + 1))")
        head -c "$kept" <(complete_output) >"$work/expected_out"
        if [ "$unfinished" = yes ] && [ "$write" -lt 10 ]; then
            report close_error "standard output, ${place%%:*}: cannot write a line feed: Input/output error" \
                >"$work/expected_err"
        fi
    fi
    expected_status=1
    ;;
*)
    echo "unknown run: $run" >&2
    exit 2
    ;;
esac

# Every injected fault goes through strace.
if [ ${#injection[@]} -gt 0 ] && ! command -v strace >/dev/null; then
    echo "skipped: strace is not installed"
    exit 77
fi

stdout=${stdout-$work/out}
stderr=${stderr-$work/err}
[ "$stdout" = "$work/out" ] || expect_stdout=no

if [ "$stdout" = pipe_without_reader ]; then
    # A pipe whose only reader is gone before the program starts: opening the
    # FIFO read-write holds it open without blocking, and closing that end
    # after opening the write end leaves a writer and no reader.
    mkfifo "$work/fifo"
    exec 7<>"$work/fifo" 8>"$work/fifo" 7<&-
fi

(
    [ "$ignore_sigpipe" = yes ] && trap '' PIPE
    redirect() {  # redirect FD TARGET: closed, the pipe without a reader, or a file
        case $2 in
        closed) eval "exec $1>&-" ;;
        pipe_without_reader) eval "exec $1>&8" ;;
        *) eval "exec $1>\"\$2\"" ;;
        esac
    }
    redirect 1 "$stdout"
    redirect 2 "$stderr"
    if [ "$stdin" = closed ]; then exec 0<&-; else exec 0<"$stdin"; fi
    if [ ${#injection[@]} -gt 0 ]; then
        # The seccomp filter stops the program at the traced calls alone, not
        # at each of the many more that an emulator or Wine makes on its way;
        # strace uses it only when it follows children too.
        program=(strace -f --seccomp-bpf -o /dev/null "${injection[@]}" "${program[@]}")
    fi
    # A bound on the run, so that a program that hangs fails instead.
    exec timeout "$time_limit" "${program[@]}"
)
status=$?
exec 8>&-

failed=0
compare() {  # compare WHAT EXPECTED_FILE ACTUAL_FILE
    if ! cmp -s "$2" "$3"; then
        echo "$1 differs"
        echo "  expected:"
        od -An -c "$2"
        echo "  actual:"
        od -An -c "$3"
        failed=1
    fi
}

if [ "$expect_stdout" = yes ]; then
    translated <"$work/expected_out" >"$work/expected_out.translated"
    compare "standard output" "$work/expected_out.translated" "$work/out"
fi
if [ "$stderr" = "$work/err" ]; then
    translated <"$work/expected_err" >"$work/expected_err.translated"
    compare "standard error" "$work/expected_err.translated" "$work/err"
fi
if [ "$status" -ne "$expected_status" ]; then
    echo "exit status: expected $expected_status, got $status"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "$run: standard output, standard error and exit status as expected"
exit "$failed"
