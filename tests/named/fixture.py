"""The mainframe fixture of the named-output tests, and its exact answers.

EBCDIC fixed-length records (code page 037 text) with packed, zoned and
binary amounts, 30-digit amounts among them, and text that holds double
quotes, commas, CR, LF and letters beyond ASCII.  The sums are computed
here, in exact integers, from the values the records were made of.
"""

import decimal
import random
from decimal import Decimal

# Sums of 100,000 amounts of 31 digits, exact.
decimal.getcontext().prec = 100

RECORD_BYTES = 95

# name, type letter, start (from 1), length column; in output order.
FIELDS = [
    ("ID", "i", 1, "4"),  # binary, 4 bytes: the record's number
    ("CUSTOMER-NAME", "C", 5, "40"),  # text, trimmed
    ("CITY", "c", 45, "12"),  # text, blanks kept
    ("AMOUNT", "P", 57, "6.2"),  # packed, 11 digits, 2 places
    ("BIG", "p", 63, "16.4"),  # packed, 31 digits, 4 places
    ("QTY", "Z", 79, "7"),  # zoned, 7 digits
    ("TOTAL", "I", 86, "8.2"),  # binary, 8 bytes, 2 places
    ("SMALL", "i", 94, "2"),  # binary, 2 bytes
]
NUMERIC = ["ID", "AMOUNT", "BIG", "QTY", "TOTAL", "SMALL"]
SCALES = {"ID": 0, "AMOUNT": 2, "BIG": 4, "QTY": 0, "TOTAL": 2, "SMALL": 0}

# Every byte a loader can trip on, in the first record's name.
AWKWARD_NAME = 'A"B,C\rD\nE\'F\\G\tH\u00e9\u00f1\u00fc\u00df;|""Z'
LONGEST_NAME = "L" + "Mx,\"y".ljust(38, "m") + "N"  # 40 characters, the field's length

LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
INSIDE = LETTERS + ' ",\r\n\'\\\t\u00e9\u00f1\u00fc\u00df;|'
CITIES = ["LYON", "PORTO", "GDANSK", "MALM\u00d6", "BREMEN", "", "SAINT-MALO"]


def packed(value, nbytes):
    digits = str(abs(value)).rjust(2 * nbytes - 1, "0")
    nibbles = [int(d) for d in digits] + [0xD if value < 0 else 0xC]
    return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))


def zoned(value, nbytes):
    digits = str(abs(value)).rjust(nbytes, "0")
    out = bytes(0xF0 | int(d) for d in digits[:-1])
    return out + bytes([(0xD0 if value < 0 else 0xC0) | int(digits[-1])])


def binary(value, nbytes):
    return value.to_bytes(nbytes, "big", signed=True)


def text(value, nbytes):
    return value.ljust(nbytes).encode("cp037")


def random_name(rng):
    length = rng.randint(1, 40)
    if length == 1:
        return rng.choice(LETTERS)
    middle = "".join(rng.choice(INSIDE) for _ in range(length - 2))
    return rng.choice(LETTERS) + middle + rng.choice(LETTERS)


def make(path, records=100_000, seed=25):
    """Writes the data file; gives the exact answers."""
    rng = random.Random(seed)
    sums = {name: 0 for name in NUMERIC}  # in units of the last place
    longest = ""
    with open(path, "wb") as out:
        for n in range(1, records + 1):
            name = AWKWARD_NAME if n == 1 else LONGEST_NAME if n == 2 else random_name(rng)
            values = {
                "ID": n,
                "AMOUNT": rng.randint(-(10**11) + 1, 10**11 - 1),
                "BIG": rng.choice([-1, 1]) * rng.randint(10**29, 10**30 - 1),  # 30 digits
                "QTY": rng.randint(-(10**7) + 1, 10**7 - 1),
                "TOTAL": rng.randint(-(2**63), 2**63 - 1),
                "SMALL": rng.randint(-(2**15), 2**15 - 1),
            }
            record = (
                binary(values["ID"], 4)
                + text(name, 40)
                + text(rng.choice(CITIES), 12)
                + packed(values["AMOUNT"], 6)
                + packed(values["BIG"], 16)
                + zoned(values["QTY"], 7)
                + binary(values["TOTAL"], 8)
                + binary(values["SMALL"], 2)
            )
            assert len(record) == RECORD_BYTES
            out.write(record)
            for key in NUMERIC:
                sums[key] += values[key]
            if len(name) > len(longest):
                longest = name
    return {
        "records": records,
        "sums": {k: Decimal(v).scaleb(-SCALES[k]) for k, v in sums.items()},
        "longest": longest,
        "awkward": AWKWARD_NAME,
    }


def control_file(data, output):
    lines = [data, output] + [f"{t},{start},{length}" for _, t, start, length in FIELDS]
    return "\r\n".join(lines) + "\r\n"


def names():
    return ",".join(name for name, *_ in FIELDS)


# The same layout as a COBOL copybook (its text fields come out trimmed).
COPYBOOK = """\
      * ONE RECORD A SALE
       01  SALE-REC.
           05  ID             PIC S9(9) COMP.
           05  CUSTOMER-NAME  PIC X(40).
           05  CITY           PIC X(12).
           05  AMOUNT         PIC S9(9)V99 COMP-3.
           05  BIG            PIC S9(27)V9(4) COMP-3.
           05  QTY            PIC S9(7).
           05  TOTAL          PIC S9(16)V99 COMP.
           05  SMALL          PIC S9(4) COMP.
"""
