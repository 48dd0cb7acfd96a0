"""Named output loaded into the systems users load it into.

    real_systems.py KORVANEX postgresql|sqlite|json

Each makes the mainframe fixture (fixture.py), runs korvanex on it and
checks, in the system itself, the row count, the exact sum of every
numeric column, the longest text and the text with every awkward byte.
A system that is missing fails the test, with the reason.
"""

import csv
import io
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture  # noqa: E402

TABLE = "sales"
TEXT_OPTIONS = ["-s", f"-e{fixture.RECORD_BYTES}", "--codepage=037", "--utf8"]


class Failure(Exception):
    pass


def need(program, why):
    path = shutil.which(program)
    if not path:
        raise Failure(f"{program} is not installed ({why}); scripts/install-deps test installs it")
    return path


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, **kwargs)
    if result.returncode != 0:
        raise Failure(
            f"{' '.join(map(str, args))} exited {result.returncode}:\n"
            + result.stderr.decode(errors="replace")
        )
    return result.stdout


def check(what, got, expected):
    if got != expected:
        raise Failure(f"{what}: got {got!r}, expected {expected!r}")
    print(f"ok: {what} = {got!r}")


class Job:
    """The fixture in a folder of its own, and korvanex run on it."""

    def __init__(self, korvanex, folder):
        self.korvanex = korvanex
        self.data = os.path.join(folder, "sales.dat")
        self.control = os.path.join(folder, "sales.ctl")
        self.answers = fixture.make(self.data)
        with open(self.control, "w") as out:
            out.write(fixture.control_file(self.data, os.path.join(folder, "sales.out")))
        self.copybook = os.path.join(folder, "sales.cpy")
        with open(self.copybook, "w") as out:
            out.write(fixture.COPYBOOK)

    def output(self, *options):
        return run([self.korvanex, *TEXT_OPTIONS, f"--names={fixture.names()}", *options,
                    "--output=-", self.control])

    def schema(self, database):
        return run([self.korvanex, f"--schema={database}", f"--table={TABLE}",
                    f"--names={fixture.names()}", self.control])

    # The same job from the layout's copybook: no control file, no --names.
    def copybook_output(self, *options):
        return run([self.korvanex, "-s", f"--copybook={self.copybook}", "--ebcdic",
                    "--codepage=037", "--utf8", *options, f"--input={self.data}", "--output=-"])

    def copybook_schema(self, database):
        return run([self.korvanex, f"--schema={database}", f"--copybook={self.copybook}",
                    f"--table={TABLE}"])

    def expected_row(self):
        sums = self.answers["sums"]
        return [self.answers["records"]] + [sums[name] for name in fixture.NUMERIC]


# --- PostgreSQL -------------------------------------------------------------

def postgresql_bin():
    candidates = ["/usr/lib/postgresql/15/bin"]
    if shutil.which("pg_config"):
        candidates.insert(0, subprocess.run(["pg_config", "--bindir"], capture_output=True,
                                            text=True).stdout.strip())
    for folder in candidates:
        if os.path.exists(os.path.join(folder, "initdb")):
            return folder
    raise Failure("PostgreSQL's initdb is not installed (Debian package postgresql); "
                  "scripts/install-deps test installs it")


def as_server_user(args):
    """initdb and postgres refuse to run as root: then they run as nobody."""
    if os.geteuid() != 0:
        return args
    return [need("setpriv", "to run the server as nobody"), "--reuid=nobody", "--regid=nogroup",
            "--clear-groups", "--"] + args


def test_postgresql(job, folder):
    bindir = postgresql_bin()
    psql = need("psql", "the PostgreSQL client")
    cluster = os.path.join(folder, "cluster")
    socket = os.path.join(folder, "socket")
    os.makedirs(socket)
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        os.chmod(folder, 0o755)
        os.chown(socket, nobody.pw_uid, nobody.pw_gid)
        os.makedirs(cluster, 0o700)
        os.chown(cluster, nobody.pw_uid, nobody.pw_gid)
    run(as_server_user([os.path.join(bindir, "initdb"), "-D", cluster, "-U", "kx", "-A", "trust",
                        "-E", "UTF8", "--locale=C", "--no-sync"]))
    pg_ctl = as_server_user([os.path.join(bindir, "pg_ctl"), "-D", cluster, "-s"])
    run(pg_ctl + ["-w", "-l", os.path.join(socket, "log"), "-o",
                  f"-c listen_addresses='' -c unix_socket_directories='{socket}' -c fsync=off",
                  "start"])
    try:
        base = [psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", socket, "-U", "kx", "-d",
                "postgres"]
        # As the README's worked example: copybook, --schema, psql, COPY.
        schema = job.copybook_schema("postgresql")
        check("schema from the copybook", schema, job.schema("postgresql"))
        run(base, input=schema)
        run(base + ["-c", f'COPY "{TABLE}" FROM STDIN (FORMAT csv, HEADER)'],
            input=job.copybook_output("--csv", "--header"))

        def query(sql):
            return run(base + ["-A", "-t", "-F", "|", "-c", sql]).decode().rstrip("\n").split("|")

        sums = ", ".join(f'SUM("{name}")' for name in fixture.NUMERIC)
        row = query(f'SELECT COUNT(*), {sums} FROM "{TABLE}"')
        check("row count and sums", [int(row[0])] + [Decimal(v) for v in row[1:]],
              job.expected_row())
        name = '"CUSTOMER-NAME"'
        longest = query(f"SELECT encode(convert_to({name}, 'UTF8'), 'hex') FROM \"{TABLE}\" "
                        f'ORDER BY length({name}) DESC, "ID" LIMIT 1')
        check("longest text", bytes.fromhex(longest[0]).decode(), job.answers["longest"])
        awkward = query(f"SELECT encode(convert_to({name}, 'UTF8'), 'hex') FROM \"{TABLE}\" "
                        'WHERE "ID" = 1')
        check("text with every awkward byte", bytes.fromhex(awkward[0]).decode(),
              job.answers["awkward"])
    finally:
        subprocess.run(pg_ctl + ["-m", "immediate", "stop"], capture_output=True)


# --- SQLite -----------------------------------------------------------------

def test_sqlite(job, folder):
    sqlite3 = need("sqlite3", "the SQLite shell")
    database = os.path.join(folder, "sales.db")
    csv_file = os.path.join(folder, "sales.csv")
    schema = job.schema("sqlite")
    with open(csv_file, "wb") as out:
        out.write(job.output("--csv", "--header", "--output-lines=lf"))
    run([sqlite3, "-bail", database], input=schema)
    run([sqlite3, "-bail", database, f".import --csv --skip 1 {csv_file} {TABLE}"])

    def query(sql):
        return run([sqlite3, "-bail", "-separator", "|", database, sql]).decode().rstrip(
            "\n").split("|")

    # The columns SQLite keeps as integers sum exactly with SUM; the others,
    # NUMERIC (up to 15 digits) and exact decimal TEXT, with decimal_sum.
    types = {line.split()[0].strip('"'): line.split()[1].rstrip(",")
             for line in schema.decode().splitlines()[1:-1]}
    sums = ", ".join((f'SUM("{n}")' if types[n] == "INTEGER" else f'decimal_sum("{n}")')
                     for n in fixture.NUMERIC)
    row = query(f'SELECT COUNT(*), {sums} FROM "{TABLE}"')
    check("row count and sums", [int(row[0])] + [Decimal(v) for v in row[1:]],
          job.expected_row())
    name = '"CUSTOMER-NAME"'
    longest = query(f'SELECT hex({name}) FROM "{TABLE}" ORDER BY length({name}) DESC, "ID" '
                    "LIMIT 1")
    check("longest text", bytes.fromhex(longest[0]).decode(), job.answers["longest"])
    awkward = query(f'SELECT hex({name}) FROM "{TABLE}" WHERE "ID" = 1')
    check("text with every awkward byte", bytes.fromhex(awkward[0]).decode(),
          job.answers["awkward"])


# --- JSON -------------------------------------------------------------------

def test_json(job, folder):
    jq = need("jq", "to read the JSON Lines as a pipeline does")
    names = fixture.names().split(",")
    lines = job.output("--json").split(b"\n")
    check("the output ends with LF", lines[-1], b"")
    lines = lines[:-1]
    # Without --utf8 every line is ASCII, and reads as the same objects.
    latin = run([job.korvanex, *[o for o in TEXT_OPTIONS if o != "--utf8"], "--json",
                 f"--names={fixture.names()}", "--output=-", job.control]).split(b"\n")[:-1]
    check("lines without --utf8 that are ASCII", sum(1 for b in latin if b.isascii()), len(latin))
    table = list(csv.reader(io.StringIO(job.output("--csv", "--header", "--output-lines=lf")
                                        .decode(), newline="")))
    check("CSV header", table[0], names)
    check("records", (len(lines), len(table) - 1), (job.answers["records"],) * 2)
    sums = {name: Decimal(0) for name in fixture.NUMERIC}
    for number, (line, plain, row) in enumerate(zip(lines, latin, table[1:]), 1):
        record = json.loads(line.decode("utf-8"), parse_float=Decimal)
        if list(record) != names:
            raise Failure(f"record {number}: keys {list(record)}")
        if json.loads(plain.decode("ascii"), parse_float=Decimal) != record:
            raise Failure(f"record {number}: without --utf8 {plain!r}, with it {line!r}")
        for name, value in zip(names, row):
            got = record[name]
            if name in sums:
                if isinstance(got, str) or Decimal(got) != Decimal(value):
                    raise Failure(f"record {number}, {name}: JSON {got!r}, CSV {value!r}")
                sums[name] += Decimal(got)
            elif got != value and not (got == "" and value.strip(" ") == ""):
                raise Failure(f"record {number}, {name}: JSON {got!r}, CSV {value!r}")
    check("row count and sums", [len(lines)] + [sums[n] for n in fixture.NUMERIC],
          job.expected_row())
    first = json.loads(lines[0].decode("utf-8"))
    check("text with every awkward byte", first["CUSTOMER-NAME"], job.answers["awkward"])
    # A pipeline: jq picks a field of the records that a condition keeps.
    picked = run([jq, "-r", 'select(.QTY > 0) | .ID'], input=b"\n".join(lines) + b"\n").split()
    expected = [str(row[0]).lstrip("0") for row in table[1:] if int(row[5]) > 0]
    check("IDs jq picks", [p.decode() for p in picked] == expected, True)


def main():
    korvanex, system = sys.argv[1], sys.argv[2]
    tests = {"postgresql": test_postgresql, "sqlite": test_sqlite, "json": test_json}
    folder = tempfile.mkdtemp(prefix="korvanex-named-")
    try:
        tests[system](Job(korvanex, folder), folder)
    except Failure as failure:
        print(f"FAILED ({system}): {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{system}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
