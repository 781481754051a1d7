"""The release machinery of swap-demo, in Python: a module for each concern,
whose commands packaging/machinery runs. Each module reads the formats it
needs with the library made for them, and calls the tools it needs as
programs; cli.py decides in one place how each failure ends.
"""

import os

# The checkout that the package lies in, whose scripts and tables it reads.
CHECKOUT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
