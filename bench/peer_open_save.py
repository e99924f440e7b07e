#!/usr/bin/env python3
"""The library reader and writer as one would write them plainly in a scripting language:
open FILE, save it as OUT. For the benchmark only, as the peer our reader is measured
against (bench/run.sh); it follows the same format rules but is not used anywhere else.

    peer_open_save.py FILE OUT
"""
import math
import re
import sys

HEADER = b"**********\r\n* MOV Library version 1.0\r\n**********\r\n"
KEYS = [b"*SRC", b".SUBCKT", b"(I1,V1)", b"(I2,V2)", b"Inom", b"Upturn", b"Bulk", b"LIN", b"C1"]
NUMBER = re.compile(rb"[ \t\n\v\f\r]*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)")
INTEGER = re.compile(rb"[ \t\n\v\f\r]*([+-]?\d+)")


def real(text):
    m = NUMBER.match(text)
    if not m:
        return 0.0
    try:
        return float(m.group(1))
    except OverflowError:
        return math.inf


def integer(text):
    m = INTEGER.match(text)
    return max(-2**31, min(2**31 - 1, int(m.group(1)))) if m else 0


def after(line, sep):
    i = line.find(sep)
    return line[i + len(sep):] if i >= 0 else b""


def parse(block):
    p = dict(name=b"", src=b"", comment=b"", i1=0.001, v1=220.0, i2=100.0, v2=325.0, inom=100.0,
             cap=1e-11, lead=1e-8, bulk=1.0, exp=2, clean=False)
    count, comment, name_flag = 0, False, False
    while block:
        eol = block.find(b"\r\n")
        if eol < 0:
            line, block = block, b""
        else:
            line, block = block[:eol], block[eol + 2:]
        key = next((k for k in KEYS if k in line), None)
        if key == b"*SRC":
            p["src"] = line
        elif key == b".SUBCKT":
            sp = line.find(b" ")
            rest = line[sp:].lstrip(b" \t\n\v\f\r") if sp >= 0 else b""
            end = rest.find(b" ")
            p["name"] = rest[:end] if end >= 0 else b""
            comment = name_flag = True
        elif key in (b"(I1,V1)", b"(I2,V2)"):
            text = after(line, b"=(")
            comma = text.find(b",")
            first = text[:comma] if comma >= 0 else text
            second = text[comma + 1:].split(b")")[0] if comma >= 0 else b""
            low = key == b"(I1,V1)"
            p["i1" if low else "i2"], p["v1" if low else "v2"] = real(first), real(second)
            if low:
                comment = False
        elif key == b"Inom":
            p["inom"] = real(after(line, b"=").strip())
        elif key == b"Upturn":
            p["exp"] = integer(after(line, b"=").strip())
        elif key == b"Bulk":
            p["bulk"] = real(after(line, b"=").strip())
        elif key in (b"LIN", b"C1"):
            sp = line.rfind(b" ")
            p["lead" if key == b"LIN" else "cap"] = real(line[sp:] if sp >= 0 else line)
        if key:
            count += 1
        if comment and not name_flag:
            p["comment"] += line
            count += 1
        name_flag = False
        if b".ENDS" in line or count > 10:
            p["clean"] = b".ENDS" in line and count == 10
            break
    return p, block


def read(data):
    if data and not data.startswith(HEADER):
        sys.exit("Unexpected file format.")
    rest, pos, parts = data[len(HEADER):], 0, []
    while rest.find(b"*SRC", pos) >= 0:
        e = rest.find(b".ENDS", pos)
        if e < 0:
            break
        end = min(e + 8, len(rest))
        part, left = parse(rest[pos:end])
        pos = end - len(left)
        if part["clean"] or part["src"] or part["name"]:
            parts.append(part)
    return parts


def fmt(x):
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "-INF" if x < 0 else "INF"
    text = "%.2E" % x
    mantissa, exponent = text.split("E")
    return "%sE%s%03d" % (mantissa, exponent[0], abs(int(exponent)))


def trunc32(x):
    if math.isnan(x):
        return 0
    return int(max(-2**31, min(2**31 - 1, x)))


def write(parts):
    out = [HEADER]
    for p in parts:
        try:
            vcore2 = (1 - p["bulk"] / 100) * p["v2"]
            ron = p["v2"] / p["i2"] * 0.01
            alpha = math.log10(p["i2"] / p["i1"]) / math.log10(vcore2 / p["v1"])
            n = trunc32(alpha)
            k = p["i2"] / vcore2 ** n
            gain = (k * 1e32) ** (1 / n)
        except (ValueError, ZeroDivisionError, OverflowError):
            n, gain, ron = 0, math.nan, math.nan
        name = p["name"].decode("latin-1")
        out.append(p["src"] + (
            "\r\n*SYM=MOV\r\n.SUBCKT %s 1 7\r\n" % name).encode("latin-1") + p["comment"] + (
            "\r\n* (I1,V1)=(%s,%s)\r\n* (I2,V2)=(%s,%s)\r\n* Inom = %s\r\n* Upturn exp = %d\r\n"
            "* %%Bulk voltage drop = %s\r\nLIN 1 2 %sH\r\nB1 5 0 V = (ABS(V(2)-V(3)))*%s\r\n"
            "BUPTURN 100 0 V = ABS(I(VC)) < %s ? %d : %d - ((ABS(I(VC))/%s)-1)^%d\r\n"
            "B2 6 0 V = 1E-32 * (V(5)^V(100))\r\nB3 2 3 I = V(2,3) > 0 ? V(6) : -1 * V(6)\r\n"
            "ROFF 2 3 1G\r\nC1 2 3 %s\r\nRON 3 4 %s\r\nVC 4 7\r\n.ENDS\r\n**********\r\n" % (
                fmt(p["i1"]), fmt(p["v1"]), fmt(p["i2"]), fmt(p["v2"]), fmt(p["inom"]), p["exp"],
                fmt(p["bulk"]), fmt(p["lead"]), fmt(gain), fmt(p["inom"]), n, n, fmt(p["inom"]),
                p["exp"], fmt(p["cap"]), fmt(ron))).encode("latin-1"))
    return b"".join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        parts = read(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(write(parts))


if __name__ == "__main__":
    main()
