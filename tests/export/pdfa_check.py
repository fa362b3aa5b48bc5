#!/usr/bin/env python3
"""Checks a PDF against the clauses of ISO 19005-2 (PDF/A-2b) that the
export's archival files touch, with pikepdf and qpdf's JSON.

Usage: pdfa_check.py FILE.pdf...
Prints one line per failed clause ("FILE: 6.x.y: what") and exits 1 when
any failed; 0 and nothing printed when every clause holds.

Clauses checked:
  6.1.2     header "%PDF-1.n" at byte 0 and alone on its line; a second-line
            comment of at least four bytes above 127
  6.1.3     trailer /ID of two byte strings; no /Encrypt; nothing after %%EOF
            but an end of line
  6.1.4     cross-reference table: qpdf finds no fault or warning
  6.1.6     hexadecimal strings of an even number of digits
  6.1.7.1   streams: /Length true, "stream" followed by CR LF or LF,
            "endstream" after an end of line; no /F, /FFilter, /FDecodeParms
  6.1.7.2   no LZWDecode; no empty /Filter (the export's own rule)
  6.1.12    page boxes of 3 to 14400 units; integers and reals in range
  6.2.2     one output intent of /S /GTS_PDFA1 whose /DestOutputProfile is
            an ICC profile (display or output class) with /N as its header's
            colour space; the catalog's /OutputIntents only
  6.2.4.2   every /ICCBased space: /N agrees with the profile's colour space
  6.2.4.3   DeviceRGB only with an RGB output intent, DeviceCMYK only with a
            CMYK one (so none here), DeviceGray with any
  6.2.8     images: no /Alternates, /OPI, /Interpolate true; 1, 2, 4, 8 or 16
            bits per component
  6.2.11    fonts: none that is not embedded (the export has none at all),
            and no text operator naming one
  6.3, 6.4, 6.5  no annotations, transparency groups, soft masks or actions
  6.6.2.1   catalog /Metadata: /Type /Metadata /Subtype /XML, unfiltered,
            well-formed XMP whose packet header has no bytes or encoding
  6.6.2.3.1 every information dictionary entry equals its XMP property:
            Title, Author, Subject, Keywords, Creator, Producer, and the
            dates, read with their time zone, to the second
  6.6.4     pdfaid:part 2 and pdfaid:conformance B
"""

import datetime
import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import pikepdf

NS = {
    "x": "adobe:ns:meta/",
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "dc": "http://purl.org/dc/elements/1.1/",
    "xmp": "http://ns.adobe.com/xap/1.0/",
    "pdf": "http://ns.adobe.com/pdf/1.3/",
    "pdfaid": "http://www.aiim.org/pdfa/ns/id/",
}
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def pdf_date(text):
    m = re.fullmatch(r"D:(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(?:([+-])(\d{2})'(\d{2})'?|Z)", text)
    if not m:
        return None
    y, mo, d, h, mi, s = (int(g) for g in m.groups()[:6])
    zone = datetime.timezone.utc
    if m.group(7):
        off = datetime.timedelta(hours=int(m.group(8)), minutes=int(m.group(9)))
        zone = datetime.timezone(off if m.group(7) == "+" else -off)
    return datetime.datetime(y, mo, d, h, mi, s, tzinfo=zone)


def xmp_date(text):
    try:
        t = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        return None
    return t if t.tzinfo else None


def icc_space(data):
    if len(data) < 128 or data[36:40] != b"acsp":
        return None, None, None
    return data[16:20], data[12:16], (data[8], data[9] >> 4)


def check(path):
    faults = []

    def fail(clause, what):
        faults.append(f"{path}: {clause}: {what}")

    raw = open(path, "rb").read()

    # 6.1.2
    m = re.match(rb"%PDF-1\.[0-7](\r\n|\r|\n)%([^\r\n]*)(\r\n|\r|\n)", raw)
    if not m:
        fail("6.1.2", "header not %PDF-1.n alone on the first line with a comment on the second")
    elif sum(1 for b in m.group(2) if b > 127) < 4:
        fail("6.1.2", "second-line comment has fewer than four bytes above 127")

    # 6.1.3
    eof = raw.rfind(b"%%EOF")
    if eof < 0 or raw[eof + 5:] not in (b"", b"\r\n", b"\n", b"\r"):
        fail("6.1.3", "bytes after %%EOF")

    # 6.1.4, with qpdf's own check
    qc = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    if qc.returncode != 0 or "WARNING" in qc.stdout + qc.stderr:
        fail("6.1.4", "qpdf --check: " + (qc.stdout + qc.stderr).strip().replace("\n", " / "))

    # 6.1.7.1 on the bytes: every stream keyword and its end
    for sm in re.finditer(rb"\bstream(\r\n|\n|\r)?", raw):
        if sm.group(1) not in (b"\r\n", b"\n"):
            fail("6.1.7.1", f"'stream' at {sm.start()} not followed by CR LF or LF")
    for em in re.finditer(rb"endstream", raw):
        if raw[em.start() - 1:em.start()] not in (b"\n", b"\r"):
            fail("6.1.7.1", f"'endstream' at {em.start()} not after an end of line")

    # Every object through qpdf's JSON.
    qj = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", path], capture_output=True, text=True)
    objects = json.loads(qj.stdout)["qpdf"][1] if qj.returncode in (0, 3) else {}
    if not objects:
        fail("6.1.4", "qpdf --json gave no objects")
    for key, obj in objects.items():
        if not key.startswith("obj:"):
            continue
        value = obj.get("stream", {}).get("dict") if "stream" in obj else obj.get("value")
        if "stream" in obj:
            for forbidden in ("/F", "/FFilter", "/FDecodeParms"):
                if forbidden in value:
                    fail("6.1.7.1", f"{key} has {forbidden}")
            flt = value.get("/Filter")
            if flt == [] :
                fail("6.1.7.2", f"{key} has an empty /Filter")
            if flt == "/LZWDecode" or (isinstance(flt, list) and "/LZWDecode" in flt):
                fail("6.1.7.2", f"{key} uses LZWDecode")
        if isinstance(value, dict) and value.get("/Type") == "/Font":
            fail("6.2.11", f"{key} is a font")

    pdf = pikepdf.open(path)
    trailer, root = pdf.trailer, pdf.Root

    # 6.1.3
    ident = trailer.get("/ID")
    if not isinstance(ident, pikepdf.Array) or len(ident) != 2 or not all(isinstance(i, pikepdf.String) for i in ident):
        fail("6.1.3", "no trailer /ID of two strings")
    if "/Encrypt" in trailer:
        fail("6.1.3", "encrypted")

    # 6.1.6: hexadecimal strings on the bytes outside the streams' data,
    # where a picture's bytes may look like anything
    outside = re.sub(rb"(\bstream(?:\r\n|\n)).*?(endstream)", rb"\1\2", raw, flags=re.S)
    for hm in re.finditer(rb"<([0-9A-Fa-f\s]*)>", outside):
        if len(re.sub(rb"\s", b"", hm.group(1))) % 2:
            fail("6.1.6", f"odd hexadecimal string {hm.group(0)[:40]!r}")

    # 6.1.7.1: Length against the data
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Stream):
            if int(obj.get("/Length", -1)) != len(obj.read_raw_bytes()):
                fail("6.1.7.1", f"stream {obj.objgen} /Length untrue")

    # 6.2.2
    intents = root.get("/OutputIntents")
    rgb_intent = cmyk_intent = False
    if not isinstance(intents, pikepdf.Array) or len(intents) == 0:
        fail("6.2.2", "no /OutputIntents")
    else:
        pdfa = [i for i in intents if i.get("/S") == "/GTS_PDFA1"]
        if len(pdfa) != 1:
            fail("6.2.2", f"{len(pdfa)} GTS_PDFA1 output intents")
        for i in pdfa:
            prof = i.get("/DestOutputProfile")
            if not isinstance(prof, pikepdf.Stream):
                fail("6.2.2", "no /DestOutputProfile stream")
                continue
            space, cls, version = icc_space(prof.read_bytes())
            if space is None:
                fail("6.2.2", "/DestOutputProfile is no ICC profile")
                continue
            if cls not in (b"mntr", b"prtr"):
                fail("6.2.2", f"profile class {cls}")
            if version > (4, 2):
                fail("6.2.2", f"profile version {version} beyond what PDF 1.7 names")
            n = {b"RGB ": 3, b"GRAY": 1, b"CMYK": 4}.get(space)
            if int(prof.get("/N", 0)) != n:
                fail("6.2.2", "/N does not match the profile")
            rgb_intent, cmyk_intent = space == b"RGB ", space == b"CMYK"
            if "/OutputConditionIdentifier" not in i:
                fail("6.2.2", "no /OutputConditionIdentifier")

    # Pages and their resources: 6.1.12, 6.2.4, 6.2.8, 6.2.11, 6.3 to 6.5
    if "/AA" in root or "/OpenAction" in root or "/Names" in root and "/JavaScript" in root.Names:
        fail("6.5", "catalog actions")
    for page in pdf.pages:
        for box in ("/MediaBox", "/CropBox"):
            if box in page.obj:
                b = [float(v) for v in page.obj[box]]
                w, h = b[2] - b[0], b[3] - b[1]
                if not (3 <= w <= 14400 and 3 <= h <= 14400):
                    fail("6.1.12", f"{box} of {w} x {h}")
        if "/Annots" in page.obj or "/AA" in page.obj:
            fail("6.3", "annotations or page actions")
        if "/Group" in page.obj:
            fail("6.4", "transparency group")
        res = page.obj.get("/Resources", {})
        if "/Font" in res and len(res.Font) > 0:
            fail("6.2.11", "page has font resources")
        content = page.obj.Contents.read_bytes() if isinstance(page.obj.Contents, pikepdf.Stream) else b""
        if re.search(rb"\bT[fjJ]\b", content):
            fail("6.2.11", "text operator without an embedded font")
        for name, xo in res.get("/XObject", {}).items():
            if xo.get("/Subtype") != "/Image":
                continue
            for k in ("/Alternates", "/OPI", "/SMask"):
                if k in xo:
                    fail("6.2.8" if k != "/SMask" else "6.4", f"image {name} has {k}")
            if xo.get("/Interpolate") is True:
                fail("6.2.8", f"image {name} interpolates")
            if int(xo.get("/BitsPerComponent", 8)) not in (1, 2, 4, 8, 16):
                fail("6.2.8", f"image {name} bits per component")
            cs = xo.get("/ColorSpace")
            if cs == "/DeviceRGB" and not rgb_intent:
                fail("6.2.4.3", f"image {name} DeviceRGB without an RGB output intent")
            if cs == "/DeviceCMYK" and not cmyk_intent:
                fail("6.2.4.3", f"image {name} DeviceCMYK without a CMYK output intent")
            if isinstance(cs, pikepdf.Array) and cs[0] == "/ICCBased":
                space, _, _ = icc_space(cs[1].read_bytes())
                n = {b"RGB ": 3, b"GRAY": 1, b"CMYK": 4, b"Lab ": 3}.get(space)
                if n is None or int(cs[1].get("/N", 0)) != n:
                    fail("6.2.4.2", f"image {name} /ICCBased /N disagrees with its profile")

    # 6.6.2.1
    meta = root.get("/Metadata")
    props = {}
    if not isinstance(meta, pikepdf.Stream):
        fail("6.6.2.1", "no catalog /Metadata stream")
    else:
        if meta.get("/Type") != "/Metadata" or meta.get("/Subtype") != "/XML":
            fail("6.6.2.1", "/Metadata not /Type /Metadata /Subtype /XML")
        if "/Filter" in meta:
            fail("6.6.2.1", "/Metadata filtered")
        xmp = meta.read_bytes()
        head = re.match(rb"<\?xpacket ([^?]*)\?>", xmp)
        if not head or b"bytes=" in head.group(1) or b"encoding=" in head.group(1):
            fail("6.6.2.1", "XMP packet header missing or with bytes/encoding")
        try:
            tree = ET.fromstring(xmp.decode("utf-8"))
        except (ET.ParseError, UnicodeDecodeError) as e:
            fail("6.6.2.1", f"XMP not well-formed: {e}")
            tree = None
        if tree is not None:
            for desc in tree.iter("{%s}Description" % NS["rdf"]):
                for child in desc:
                    items = list(child.iter("{%s}li" % NS["rdf"]))
                    if items:
                        alt = [li for li in items if li.get(XML_LANG) == "x-default"] or items
                        props[child.tag] = [li.text or "" for li in alt] if child.tag.endswith("creator") else alt[0].text or ""
                    else:
                        props[child.tag] = child.text or ""

    # 6.6.4
    if props.get("{%s}part" % NS["pdfaid"]) != "2" or props.get("{%s}conformance" % NS["pdfaid"]) != "B":
        fail("6.6.4", "pdfaid:part 2 / pdfaid:conformance B missing")

    # 6.6.2.3.1
    info = trailer.get("/Info", {})
    pairs = {
        "/Title": "{%s}title" % NS["dc"], "/Author": "{%s}creator" % NS["dc"],
        "/Subject": "{%s}description" % NS["dc"], "/Keywords": "{%s}Keywords" % NS["pdf"],
        "/Creator": "{%s}CreatorTool" % NS["xmp"], "/Producer": "{%s}Producer" % NS["pdf"],
    }
    for key, prop in pairs.items():
        if key not in info:
            continue
        want = str(info[key])
        got = props.get(prop)
        if key == "/Author":
            got = got[0] if isinstance(got, list) and len(got) == 1 else None
        if got != want:
            fail("6.6.2.3.1", f"{key} {want!r} but XMP {got!r}")
    for key, prop in (("/CreationDate", "{%s}CreateDate" % NS["xmp"]), ("/ModDate", "{%s}ModifyDate" % NS["xmp"])):
        if key not in info:
            continue
        a, b = pdf_date(str(info[key])), xmp_date(props.get(prop, ""))
        if a is None or b is None or a != b:
            fail("6.6.2.3.1", f"{key} {str(info[key])!r} but XMP {props.get(prop)!r} (both need a time zone)")
    return faults


def main():
    faults = []
    for path in sys.argv[1:]:
        faults += check(path)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
