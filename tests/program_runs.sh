#!/usr/bin/env bash
# Runs the built swap-demo in one situation and compares its standard output
# (byte for byte), its standard error and its exit status with what they must
# be. Exit status: 0 when all three match, 1 when one does not, 77 when a tool
# the situation needs is missing (CTest then reports the test as skipped).
#
# usage: program_runs.sh --list
#        program_runs.sh [--wine] [--closing] [--time-limit SECONDS] RUN COMMAND...
#   --list        prints every run, one a line, in order: its name, then
#                 "traced" where strace injects its fault, "closed" where a
#                 standard stream is closed, and "plain" otherwise
#   --wine        the program is a Windows one, run under Wine: its text
#                 streams end lines with CR LF, it knows no SIGPIPE, and a
#                 few faults never reach it (see the runs that say so)
#   --closing     COMMAND closes the streams that the run closes inside the
#                 program's own process, as it is given them in the
#                 environment's SWAP_DEMO_CLOSED_STREAMS (their descriptors,
#                 separated by commas); the shell here then leaves each of
#                 them on a file of its own, to which nothing may reach. An
#                 emulator or Wine opens files of its own into the lowest
#                 free descriptors, so that a stream closed by the shell
#                 that starts it is closed for the emulator alone: a run
#                 that closes a stream under one needs --closing
#                 (tests/closed_at_start.cpp, tests/without_standard_handles.cpp)
#   --time-limit  how long the run may take before it counts as hung, for
#                 a caller whose emulator starts slowly or whose machine is
#                 busy; lib.sh's default_time_limit is the default
#   RUN      one of the runs --list prints, e.g. complete, stdout_full,
#            write_fails_4 or write_fails_4_and_next
#   COMMAND  how to start the program: its path, after an emulator or a
#            wrapper if any
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
usage="usage: $0 --list | [--wine] [--closing] [--time-limit SECONDS] RUN COMMAND..."

# The program's starting values, and its whole output formed independently of
# it: printf's %11d is the same right-justified decimal field. The output is
# ASCII, so that a part of it taken by characters is taken by bytes.
a=42
b=-7
printf -v complete_output ' before swap:  a     b\n%11d%11d\n after swap:  a     b\n%11d%11d\n' "$a" "$b" "$b" "$a"

# Each line feed written becomes CR LF where the platform's text streams
# translate them; an unfinished last line gets no CR, as it got no line feed.
# Elsewhere the expected file is compared as it is, without a copy: every
# run of a suite pays for the processes this script starts.
translated() {  # translated FILE: the file that holds FILE's text as written
    if [ "$wine" = yes ]; then
        sed -z 's/\n/\r\n/g' <"$1" >"$1.translated" || exit 2
        translated_file=$1.translated
    else
        translated_file=$1
    fi
}

# A failed run: the report it writes on standard error, and its status.
expect_report() {  # expect_report NAME MESSAGE
    printf '\nraised %s : %s\n' "$1" "$2" >"$work/expected_err"
    expected_status=1
}

# The ten writes of a complete run in order, the last being the line feed
# that closing adds. Columns: the write's number; how many bytes of the
# complete output precede it; whether closing still has a line to end when
# that write fails (the line is unfinished, and the write is not closing's
# own line feed); the failure reported when that write alone fails; and the
# place the report names.
write_table=(
    " 1   0  no   device_error  line 1: cannot write a text"
    " 2  22  yes  device_error  line 1: cannot write a line feed"
    " 3  23  no   device_error  line 2: cannot write a value field"
    " 4  34  yes  device_error  line 2: cannot write a value field"
    " 5  45  yes  device_error  line 2: cannot write a line feed"
    " 6  46  no   device_error  line 3: cannot write a text"
    " 7  67  yes  device_error  line 3: cannot write a line feed"
    " 8  68  no   device_error  line 4: cannot write a value field"
    " 9  79  yes  device_error  line 4: cannot write a value field"
    "10  90  no   close_error   line 4: cannot write a line feed"
)

# Faults are injected only into calls on the files that standard output and
# standard error go to, so that writes made by a runtime of the program's own
# (a sanitizer's, say) neither count nor fail.
on_output_files=(-P "$work/out" -P "$work/err")

# What a run is when its situation changes nothing: the program completes.
# Each run below sets up what its situation changes: the standard streams
# (a file of $work's, a file such as /dev/full, closed, or a pipe without a
# reader), the program's arguments, SIGPIPE's disposition, the faults
# strace injects, and what the program must then write and end with.
expected_status=0
printf '%s' "$complete_output" >"$work/expected_out"
: >"$work/expected_err"
# The streams as no situation changes them, which a stream that the run
# closes stays on too where COMMAND closes it (--closing).
open_stdin=/dev/null open_stdout=$work/out open_stderr=$work/err
stdin=$open_stdin stdout=$open_stdout stderr=$open_stderr
injection=()
ignore_sigpipe=no
program=()
wine=no

# The runs other than the write table's, in the order --list gives them,
# which is the order they are defined in.
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_complete() { :; }
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_arguments() {
    program+=(--help -x "" "no such file" "$(printf '\001')")
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_stdin_closed() { stdin=closed; }
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_stdin_endless() { stdin=/dev/zero; }
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_stdout_full() {
    stdout=/dev/full
    expect_report device_error "standard output, line 1: cannot write a text: No space left on device"
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_stdout_closed() {
    stdout=closed
    expect_report device_error "standard output, line 1: cannot write a text: Bad file descriptor"
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_both_full() {
    stdout=/dev/full
    stderr=/dev/full
    expected_status=1
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_both_closed() {
    stdout=closed
    stderr=closed
    # Nothing can be written, the report neither. On Windows, a process that
    # its parent gave no handle for the two streams has them open as
    # descriptors without a file, the special value -2
    # (https://learn.microsoft.com/cpp/c-runtime-library/reference/get-osfhandle,
    # .../reference/fileno), on which every call that uses the handle fails:
    # _write fails with EBADF, "the file descriptor is invalid"
    # (.../reference/write). The program ends with status 1 there too.
    expected_status=1
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_broken_pipe_ignored() {
    stdout=pipe_without_reader
    ignore_sigpipe=yes
    expect_report device_error "standard output, line 1: cannot write a text: Broken pipe"
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_broken_pipe_default() {
    stdout=pipe_without_reader
    if [ "$wine" = yes ]; then
        # Windows has no SIGPIPE: the write fails, whatever the disposition.
        expect_report device_error "standard output, line 1: cannot write a text: Broken pipe"
    else
        # The program keeps the disposition it inherits, so SIGPIPE ends it.
        expected_status=$((128 + 13))
    fi
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_close_fails() {
    injection=("${on_output_files[@]}" -e trace=close -e inject=close:error=EIO)
    # Wine's close of a handle answers success whatever the host's close
    # says, so the program never learns of the failure and completes.
    [ "$wine" = yes ] || expect_report close_error "standard output: cannot close: Input/output error"
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_close_fails_after_write_fails() {
    # Once a write has failed, the report names that write: a close that
    # would fail as well changes nothing.
    # shellcheck disable=SC2054 # The comma is strace's, within one argument.
    injection=("${on_output_files[@]}" -e trace=write,close -e inject=write:error=EIO:when=1
        -e inject=close:error=EIO)
    : >"$work/expected_out"
    expect_report device_error "standard output, line 1: cannot write a text: Input/output error"
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_interrupted_write() {
    # An interrupted write is tried again: nothing is lost and nothing fails.
    injection=("${on_output_files[@]}" -e trace=write -e inject=write:error=EINTR:when=3)
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_partial_write() {
    # The first value field's write is answered as if only its first five
    # bytes were taken (they are in fact dropped): the rest of the field must
    # follow from where the system stopped, and nothing else is repeated.
    injection=("${on_output_files[@]}" -e trace=write -e inject=write:retval=5:when=3)
    printf '%s' "${complete_output:0:23}${complete_output:28}" >"$work/expected_out"
}
# shellcheck disable=SC2317 # setup runs it by its name, as "run_$1".
run_zero_write() {
    # The first value field's write is answered as if nothing was taken: the
    # program must give up, not ask again forever.
    injection=("${on_output_files[@]}" -e trace=write -e inject=write:retval=0:when=3)
    # Wine writes to a file again until all of a piece is taken, so a single
    # write that takes nothing is absorbed below the program.
    [ "$wine" = yes ] && return
    printf '%s' "${complete_output:0:23}" >"$work/expected_out"
    expect_report device_error "standard output, line 2: cannot write a value field: Input/output error"
}

# The runs write_fails_N, where write N of the table fails, and
# write_fails_N_and_next, where write N fails and so does the next one.
write_fails() {  # write_fails N [and_next]; answers 1 when the table has no write N
    local row number kept closing_feed failure place
    for row in "${write_table[@]}"; do
        read -r number kept closing_feed failure place <<<"$row"
        [ "$number" = "$1" ] && break
    done
    [ "$number" = "$1" ] || return 1
    if [ -z "${2-}" ]; then
        # Only write N fails: closing still ends an unfinished line.
        injection=("${on_output_files[@]}" -e trace=write -e "inject=write:error=EIO:when=$number")
        local closing_line_end=
        [ "$closing_feed" = no ] || closing_line_end=$'\n'
        printf '%s' "${complete_output:0:kept}$closing_line_end" >"$work/expected_out"
        expect_report "$failure" "standard output, $place: Input/output error"
    else
        # The next write is closing's line feed where closing has a line to
        # end, and the report itself otherwise: that line feed's failure, the
        # table's last, is then reported at the line of write N.
        injection=("${on_output_files[@]}" -e trace=write -e "inject=write:error=EIO:when=$number..$((number + 1))")
        printf '%s' "${complete_output:0:kept}" >"$work/expected_out"
        expected_status=1
        if [ "$closing_feed" = yes ]; then
            local closing_failure closing_place
            read -r _ _ _ closing_failure closing_place <<<"${write_table[-1]}"
            expect_report "$closing_failure" "standard output, ${place%%:*}: ${closing_place#*: }: Input/output error"
        fi
    fi
}

setup() {  # setup RUN: answers 1 when there is no such run
    if [[ $1 =~ ^write_fails_([0-9]+)(_and_next)?$ ]]; then
        write_fails "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]:+and_next}"
    elif declare -F "run_$1" >/dev/null; then
        "run_$1"
    else
        return 1
    fi
}

list_runs() {
    # With extdebug, declare -F gives the line each function is defined at.
    local functions names=() name row number
    mapfile -t functions < <(compgen -A function run_)
    shopt -s extdebug
    mapfile -t names < <(declare -F "${functions[@]}" | sort -k2,2n | sed 's/^run_//; s/ .*//')
    shopt -u extdebug
    for row in "${write_table[@]}"; do
        read -r number _ <<<"$row"
        names+=("write_fails_$number" "write_fails_${number}_and_next")
    done
    # A run is traced when its setup gives strace a fault to inject, and
    # closed when it closes a standard stream.
    for name in "${names[@]}"; do
        injection=() stdin=$open_stdin stdout=$open_stdout stderr=$open_stderr
        setup "$name"
        if [ ${#injection[@]} -gt 0 ]; then
            echo "$name traced"
        elif [ "$stdin" = closed ] || [ "$stdout" = closed ] || [ "$stderr" = closed ]; then
            echo "$name closed"
        else
            echo "$name plain"
        fi
    done
}

if [ "${1-}" = --list ]; then
    [ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
    list_runs
    exit 0
fi

time_limit=$default_time_limit
closing=no
while [ $# -gt 0 ]; do
    case $1 in
    --wine) wine=yes ;;
    --closing) closing=yes ;;
    --time-limit) time_limit=${2-}; shift ;;
    *) break ;;
    esac
    shift
done
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
run=$1
shift
program=("$@")

# The command may begin with an emulator or a wrapper, which a machine may
# lack; the program itself comes from the build or the install under test.
case ${program[0]##*/} in
qemu-*) require "${program[0]}" qemu-user ;;
valgrind) require "${program[0]}" valgrind ;;
*) command -v "${program[0]}" >/dev/null || { echo "no program ${program[0]} to run"; exit 1; } ;;
esac

setup "$run" || { echo "unknown run: $run" >&2; exit 2; }

# The streams that the run closes, where COMMAND closes them: each is left
# on a file that must stay empty, as nothing may reach a closed stream.
closed_streams=()
if [ "$closing" = yes ]; then
    [ "$stdin" != closed ] || { closed_streams+=(0); stdin=$open_stdin; }
    [ "$stdout" != closed ] || { closed_streams+=(1); stdout=$open_stdout; : >"$work/expected_out"; }
    [ "$stderr" != closed ] || { closed_streams+=(2); stderr=$open_stderr; : >"$work/expected_err"; }
    [ ${#closed_streams[@]} -gt 0 ] || { echo "--closing is for a run that closes a stream, not $run" >&2; exit 2; }
elif [ "$wine" = yes ] || [[ ${program[0]##*/} == qemu-* ]]; then
    if [ "$stdin" = closed ] || [ "$stdout" = closed ] || [ "$stderr" = closed ]; then
        echo "the run $run closes a stream, which under an emulator or Wine needs --closing" >&2
        exit 2
    fi
fi

for target in "$stdout" "$stderr"; do
    [ "$target" != /dev/full ] || [ -w /dev/full ] || skip "no /dev/full here"
done
# Every injected fault goes through strace.
[ ${#injection[@]} -eq 0 ] || require strace strace

if [ "$stdout" = pipe_without_reader ]; then
    # A pipe whose only reader is gone before the program starts: opening the
    # FIFO read-write holds it open without blocking, and closing that end
    # after opening the write end leaves a writer and no reader.
    mkfifo "$work/fifo"
    # shellcheck disable=SC2094 # The FIFO is opened at both ends on purpose, as said above.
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
    if [ ${#closed_streams[@]} -gt 0 ]; then
        SWAP_DEMO_CLOSED_STREAMS=$(IFS=,; echo "${closed_streams[*]}")
        export SWAP_DEMO_CLOSED_STREAMS
    fi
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

compare() {  # compare WHAT EXPECTED_FILE ACTUAL_FILE
    if ! cmp -s "$2" "$3"; then
        fail "$1 differs"
        echo "  expected:"
        od -An -c "$2"
        echo "  actual:"
        od -An -c "$3"
    fi
}

# A stream that went elsewhere than to $work's file is not read back.
if [ "$stdout" = "$work/out" ]; then
    translated "$work/expected_out"
    compare "standard output" "$translated_file" "$work/out"
fi
if [ "$stderr" = "$work/err" ]; then
    translated "$work/expected_err"
    compare "standard error" "$translated_file" "$work/err"
fi
[ "$status" -eq "$expected_status" ] || fail "exit status: expected $expected_status, got $status"
[ "$failed" -eq 0 ] && echo "$run: standard output, standard error and exit status as expected"
finish
