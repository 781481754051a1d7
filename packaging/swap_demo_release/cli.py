"""What every command of the release machinery shares: the one place where
a failure becomes the caller's message and status."""

import signal
import subprocess
import sys


class Refusal(Exception):
    """What stops a command, in the words that the caller is told, after
    the words of the tool that said why, where there are any."""

    def __init__(self, message, said=""):
        super().__init__(message)
        self.said = said


class Verdict(Exception):
    """A check that has said, in its own words, what does not hold, which
    ends with status 1 and nothing more."""


class WrongUse(Refusal):
    """An argument that is no such thing as the command takes, which ends
    with the status of a wrong use."""


class Stopped(BaseException):
    """A signal that stops the command: raised where it comes, so that what
    the command was making is removed on the way out, as on any failure."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def stop(number, _frame):
    raise Stopped(number)


def indented(words):
    """A tool's words, indented, as they go before a refusal."""
    return "".join(f"  {line}\n" for line in words.splitlines())


def run(program, usage, commands, arguments):
    """Runs the command of COMMANDS (NAME: (FUNCTION, FEWEST, MOST
    arguments, None for any number)) that ARGUMENTS name, or COMMANDS
    itself, of a module of one command, with all of them. A refusal, a file
    that cannot be read or written, and a tool that fails each end here in
    one line, with status 1; a wrong use with the usage and status 2; INT,
    TERM or HUP with the signal's status, as a shell's."""
    if isinstance(commands, tuple):
        commands, arguments = {None: commands}, [None, *arguments]
    command = commands.get(arguments[0]) if arguments else None
    given = len(arguments) - 1
    if command is None or given < command[1] or (command[2] is not None and given > command[2]):
        print(f"usage: {program} {usage}", file=sys.stderr)
        return 2
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop)
    try:
        command[0](*arguments[1:])
    except Stopped as stopped:
        print(f"{program}: stopped by {signal.Signals(stopped.number).name}", file=sys.stderr)
        return 128 + stopped.number
    except Verdict:
        return 1
    except WrongUse as wrong:
        print(f"{program}: {wrong}", file=sys.stderr)
        return 2
    except Refusal as refusal:
        print(f"{refusal.said}{program}: {refusal}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{program}: {error.filename or ''}: {error.strerror}", file=sys.stderr)
        return 1
    except subprocess.CalledProcessError as failed:
        said = failed.stderr.decode(errors="replace") if isinstance(failed.stderr, bytes) else failed.stderr or ""
        print(f"{indented(said)}{program}: {failed.cmd[0]} failed with status {failed.returncode}", file=sys.stderr)
        return 1
    return 0
