"""The release machinery of swap-demo, in Python: a module for each concern,
whose commands packaging/machinery runs. Each module reads the formats it
needs with the library made for them, and calls the tools it needs as
programs; cli.py decides in one place how each failure ends.
"""
