"""What the checkout's own tables answer, which the modules ask as programs:
the table of targets (cmake/targets.cmake) and the list of the packages that
building, testing and releasing need (tools/packages.txt)."""

import os
import shutil
import subprocess

from . import CHECKOUT
from .cli import Refusal

TARGETS = os.path.join(CHECKOUT, "cmake", "targets.cmake")


def ask(*command):
    """What a command of the checkout's or a tool writes, which must succeed."""
    return subprocess.run(command, check=True, capture_output=True, text=True, cwd=CHECKOUT).stdout


def targets(*question):
    """The words of the table of targets' answer to QUESTION."""
    return ask("cmake", "-P", TARGETS, *question).split()


def listed(what, *needs):
    """What tools/packages.txt lists for NEEDS, a line each."""
    return ask("bash", os.path.join(CHECKOUT, "tools", "packages.sh"), what, *needs).splitlines()


def require_listed_tools(need, what):
    """Stops unless each tool that tools/packages.txt lists for NEED, which
    WHAT says in words, is installed, naming its package where one is not."""
    tools = [line.split(" ", 1) for line in listed("tools", need)]
    if not tools:
        raise Refusal(f"tools/packages.txt names no tool that {what}")
    for tool, package in tools:
        if shutil.which(tool) is None:
            raise Refusal(f"{tool} is not installed (package {package})")
