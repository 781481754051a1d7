"""The release machinery of swap-demo, in Python: a module for each concern.

The machinery moves here from the shell scripts of packaging/ one concern
at a time; packaging/machinery runs a module's commands for the scripts
that are still shell. Each module reads the formats it needs with the
library made for them and calls the tools it needs as programs.
"""
