#!/usr/bin/env python3
"""Peers: tools that no one here wrote read what the module writes, and the
module reads what they write, wherever their rules and ours agree. Where the
rules differ, the case that shows it says so: our side is asserted, and what
the peer did is recorded beside it as a note. A peer that behaves otherwise
after an upgrade is reported at the end of the run, not failed, since our
bytes did not change; KOVA_PEERS_STRICT=1 fails on it instead.

    peers_test.py KOVACODEC MODULE [unittest options]

Our side runs through the command-line tool, one call per input; the peers are
Python's own codecs, Perl's MIME::Base64 and MIME::QuotedPrint, coreutils
base64, openssl base64 and Node's URI component functions.
"""

import base64
import binascii
import concurrent.futures
import email.base64mime
import email.quoprimime
import json
import os
import quopri
import random
import re
import subprocess
import sys
import unittest
import urllib.parse

TOOL = None
MODULE = None
SEED = 0x6B6F7661  # fixed, so that a failure repeats
POOL = max(2, min(8, os.cpu_count() or 2))

# --- notes on the peers' own rules ---------------------------------------------


class Raises:
    """What a call gives when it raises: compared by the exception's type."""

    def __init__(self, kind):
        self.kind = kind

    def __eq__(self, other):
        return isinstance(other, Raises) and other.kind is self.kind

    def __repr__(self):
        return f"raises {self.kind.__name__}"


def outcome(call, *args):
    """call(*args), or Raises(type) for the exception it raises."""
    try:
        return call(*args)
    except Exception as error:  # noqa: BLE001 - any exception is an outcome
        return Raises(type(error))


class PeerNotes:
    """Each recorded behaviour of a peer, and whether this machine's peer
    still shows it."""

    def __init__(self):
        self.kept = 0
        self.changed = []

    def note(self, what, got, recorded):
        if got == recorded:
            self.kept += 1
            return True
        self.changed.append(f"{what}\n    recorded: {shown_any(recorded)}\n"
                            f"    now:      {shown_any(got)}")
        return False

    def report(self, stream):
        print(f"peer notes: {self.kept} as recorded, {len(self.changed)} changed", file=stream)
        for text in self.changed:
            print(f"  changed: {text}", file=stream)


NOTES = PeerNotes()
STRICT = os.environ.get("KOVA_PEERS_STRICT") == "1"


# --- our side ----------------------------------------------------------------


def ours(method, data, arg=None):
    command = [TOOL, "-m", MODULE] + (["-a", arg] if arg is not None else []) + [method]
    done = subprocess.run(command, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise AssertionError(f"kovacodec {method} exited {done.returncode}: {done.stderr!r}")
    return done.stdout


def ours_each(method, inputs, arg=None):
    with concurrent.futures.ThreadPoolExecutor(POOL) as pool:
        return list(pool.map(lambda data: ours(method, data, arg), inputs))


# --- the peers -----------------------------------------------------------------


def run(command, data):
    return subprocess.run(command, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def run_each(command, inputs):
    with concurrent.futures.ThreadPoolExecutor(POOL) as pool:
        return list(pool.map(lambda data: run(command, data), inputs))


def stdout_each(command, inputs):
    results = []
    for data, done in zip(inputs, run_each(command, inputs)):
        if done.returncode != 0:
            raise AssertionError(f"{command} on {shown(data)} exited {done.returncode}: "
                                 f"{done.stderr!r}")
        results.append(done.stdout)
    return results


# One Perl process per batch: an input per line in hex, a result per line.
PERL_SCRIPT = r"""
binmode STDIN; binmode STDOUT;
my $op = shift;
my %do = (
  encode_base64 => sub { encode_base64($_[0]) },
  decode_base64 => sub { decode_base64($_[0]) },
  encode_qp_crlf => sub { encode_qp($_[0], "\r\n") },
  encode_qp_crlf_binary => sub { encode_qp($_[0], "\r\n", 1) },
  decode_qp => sub { decode_qp($_[0]) },
);
my $f = $do{$op} or die "no such operation $op\n";
while (my $line = <STDIN>) {
  chomp $line;
  print unpack("H*", $f->(pack("H*", $line))), "\n";
}
"""


def perl(operation, inputs):
    command = ["perl", "-MMIME::Base64", "-MMIME::QuotedPrint", "-e", PERL_SCRIPT, operation]
    text = "".join(data.hex() + "\n" for data in inputs).encode()
    done = run(command, text)
    if done.returncode != 0:
        raise AssertionError(f"perl {operation} exited {done.returncode}: {done.stderr!r}")
    lines = done.stdout.decode().split("\n")[:-1]
    assert len(lines) == len(inputs), (operation, len(lines), len(inputs))
    return [bytes.fromhex(line) for line in lines]


# Node takes and gives JSON; a URIError comes back as null.
NODE_SCRIPT = r"""
const {op, items} = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const f = {encode: encodeURIComponent, decode: decodeURIComponent}[op];
const attempt = s => { try { return f(s); } catch (e) { return null; } };
process.stdout.write(JSON.stringify(items.map(attempt)));
"""


def node(operation, texts):
    done = run(["node", "-e", NODE_SCRIPT], json.dumps({"op": operation, "items": texts}).encode())
    if done.returncode != 0:
        raise AssertionError(f"node {operation} exited {done.returncode}: {done.stderr!r}")
    return json.loads(done.stdout)


# --- inputs --------------------------------------------------------------------


def shown(data, limit=120):
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + f"... ({len(data)} long)"


def shown_any(value):
    return shown(value) if isinstance(value, (bytes, str)) else repr(value)


def pieces(rng, choices, count):
    """Joins count picks of (weight, maker) pairs; a maker is bytes or rng -> bytes."""
    weights = [weight for weight, _ in choices]
    makers = [maker for _, maker in choices]
    return b"".join(m if isinstance(m, bytes) else m(rng)
                    for m in rng.choices(makers, weights, k=count))


def lengths(rng, count, top):
    # Around the line boundaries, and spread out to top.
    fixed = [0, 1, 2, 3, 4, 56, 57, 58, 113, 114, 115, 171]
    return [n for n in fixed if n <= top] + [rng.randrange(top + 1) for _ in range(count)]


def random_bytes(rng, count, top):
    return [rng.randbytes(n) for n in lengths(rng, count, top)]


LETTERS = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
PRINTABLE = bytes(range(0x21, 0x7F))


def qp_mix(rng, count, line_breaks):
    """Bytes rich in what quoted-printable cares about: runs of letters for soft
    breaks, spaces and tabs before line ends, "=", ".", controls, high bytes,
    and the given line breaks (whole pieces, so that a CR LF is never cut)."""
    choices = [
        (30, lambda r: bytes(r.choices(LETTERS, k=r.randrange(1, 90)))),
        (12, lambda r: bytes([r.choice(PRINTABLE)])),
        (8, b" "),
        (4, b"\t"),
        (4, b"="),
        (4, b"."),
        (6, lambda r: bytes([r.randrange(0x80, 0x100)])),
        (3, lambda r: bytes([r.choice(b"\x00\x01\x1b\x7f")])),
    ] + [(8, line_break) for line_break in line_breaks]
    return [pieces(rng, choices, rng.randrange(1, 30)) for _ in range(count)]


# --- assertions ----------------------------------------------------------------


class PeerCase(unittest.TestCase):

    def assertAll(self, inputs, got, want, what):
        """Equal lists, reported at the first input where they part."""
        self.assertEqual(len(got), len(want), what)
        for data, g, w in zip(inputs, got, want):
            if g != w:
                self.fail(f"{what}\n  input: {shown(data)}\n  got:   {shown(g)}\n"
                          f"  want:  {shown(w)}")

    def assertPeer(self, what, got, recorded):
        """A peer's own behaviour where it differs from ours: noted, and a
        failure only under KOVA_PEERS_STRICT=1."""
        if not NOTES.note(what, got, recorded) and STRICT:
            self.fail(f"peer changed: {what}: recorded {shown_any(recorded)}, "
                      f"now {shown_any(got)}")


# --- Base64 --------------------------------------------------------------------


def b64_inputs():
    rng = random.Random(SEED)
    fixed = [b"", b"M", b"Ma", b"Man", bytes(range(256)), b"\x00" * 57, b"\xff" * 58,
             "caf\u00e9 \u2014 na\u00efve".encode()]
    return fixed + random_bytes(rng, 140, 400)


def lf_wrapped(ours_text):
    """Our wrapped text as the LF tools write it: LF for CR LF, and a line end
    after the last line whatever its length."""
    text = ours_text.replace(b"\r\n", b"\n")
    return text + b"\n" if text and not text.endswith(b"\n") else text


class Base64Peers(PeerCase):

    @classmethod
    def setUpClass(cls):
        cls.inputs = b64_inputs()
        cls.flat = ours_each("EncodeBase64", cls.inputs, "0")
        cls.wrapped = ours_each("EncodeBase64", cls.inputs)

    def test_flat_is_every_tools_unwrapped_base64(self):
        self.assertAll(self.inputs, self.flat, [base64.b64encode(d) for d in self.inputs],
                       "lineWrap 0 vs base64.b64encode")
        # Neither tool adds a line end in these modes, so no normalising.
        self.assertAll(self.inputs, self.flat,
                       stdout_each(["openssl", "base64", "-A"], self.inputs),
                       "vs openssl base64 -A")
        self.assertAll(self.inputs, self.flat, stdout_each(["base64", "-w0"], self.inputs),
                       "vs base64 -w0")

    def test_wrapped_at_76_is_theirs_with_crlf(self):
        # Ours: CR LF after each full 76-character line, none after a shorter
        # last line. Perl, coreutils and Python's encodebytes: LF after every
        # line, the last one included; nothing at all for an empty input.
        want = [lf_wrapped(text) for text in self.wrapped]
        self.assertAll(self.inputs, perl("encode_base64", self.inputs), want, "Perl encode_base64")
        self.assertAll(self.inputs, stdout_each(["base64"], self.inputs), want, "coreutils base64")
        self.assertAll(self.inputs, [base64.encodebytes(d) for d in self.inputs], want,
                       "base64.encodebytes")
        # email.base64mime with a CR LF eol: our text, but its last line
        # always ends with the eol.
        self.assertAll(self.inputs,
                       [email.base64mime.body_encode(d, eol="\r\n").encode() for d in self.inputs],
                       [t + b"\r\n" if t and not t.endswith(b"\r\n") else t for t in self.wrapped],
                       "email.base64mime.body_encode")
        # The difference shown on one input: 57 bytes fill one line exactly.
        self.assertEqual(ours("EncodeBase64", b"a" * 57), b"YWFh" * 19 + b"\r\n")
        self.assertEqual(ours("EncodeBase64", b"a" * 58), b"YWFh" * 19 + b"\r\nYQ==")
        self.assertPeer("Perl encode_base64 of 58 bytes", perl("encode_base64", [b"a" * 58])[0],
                        b"YWFh" * 19 + b"\nYQ==\n")

    def test_widths_round_down_to_four_unlike_coreutils(self):
        # Our width is lineWrap rounded down to a multiple of 4; coreutils -w N
        # wraps at exactly N characters.
        data = bytes(range(100))
        for width, ours_width in [(64, 64), (10, 8), (77, 76), (5, 4), (4, 4)]:
            with self.subTest(width=width):
                text = lf_wrapped(ours("EncodeBase64", data, str(width)))
                self.assertEqual(text, run(["base64", f"-w{ours_width}"], data).stdout)
                if ours_width != width:
                    self.assertPeer(f"base64 -w{width} is not our lineWrap {width}",
                                    text != run(["base64", f"-w{width}"], data).stdout, True)
        # openssl base64 wraps at 64, with LF, after every line.
        self.assertAll(self.inputs, stdout_each(["openssl", "base64"], self.inputs),
                       [lf_wrapped(t) for t in ours_each("EncodeBase64", self.inputs, "64")],
                       "openssl base64 vs lineWrap 64")

    def test_our_decoder_reads_their_text(self):
        # LF-only line breaks, 64- or 76-wide lines, a line end after the last
        # line: all the same to our decoder.
        # Perl's, coreutils' and Python's wrapped texts are the same bytes
        # (checked above), so Perl's stands for the three.
        texts = {
            "Perl encode_base64": perl("encode_base64", self.inputs),
            "openssl base64": stdout_each(["openssl", "base64"], self.inputs),
            "base64.b64encode": [base64.b64encode(d) for d in self.inputs],
            "email.base64mime": [email.base64mime.body_encode(d, eol="\r\n").encode()
                                 for d in self.inputs],
        }
        for name, encoded in texts.items():
            with self.subTest(peer=name):
                self.assertAll(encoded, ours_each("DecodeBase64", encoded), self.inputs,
                               f"DecodeBase64 of {name}")

    def test_their_decoders_read_our_crlf_text(self):
        multi_line = [(d, t) for d, t in zip(self.inputs, self.wrapped) if b"\r\n" in t]
        self.assertGreater(len(multi_line), 50)
        # Python's lenient decoder passes over CR and LF; its validating one
        # refuses them.
        self.assertAll(self.inputs, [base64.b64decode(t) for t in self.wrapped], self.inputs,
                       "base64.b64decode(validate=False)")
        self.assertAll(self.inputs, [email.base64mime.decode(t) for t in self.wrapped],
                       self.inputs, "email.base64mime.decode")
        for _, text in multi_line[:5]:
            self.assertPeer("base64.b64decode(validate=True) of CR LF text",
                            outcome(base64.b64decode, text, None, True), Raises(binascii.Error))
        self.assertAll(self.inputs, perl("decode_base64", self.wrapped), self.inputs,
                       "Perl decode_base64")
        # coreutils skips only LF: a CR is invalid input unless -i is given,
        # and it fails after writing the bytes of the first line.
        for data, text in multi_line[:10]:
            done = run(["base64", "-d"], text)
            self.assertPeer(f"base64 -d of CR LF text {shown(text, 40)}",
                            (done.returncode, b"invalid input" in done.stderr, done.stdout),
                            (1, True, data[:57]))
        self.assertAll(self.inputs, stdout_each(["base64", "-d", "-i"], self.wrapped), self.inputs,
                       "base64 -d -i")
        # openssl takes CR LF; but without -A a text with no line end at all
        # (our output for 1 to 56 bytes) gives nothing, and still exits 0.
        got = run_each(["openssl", "base64", "-d"], self.wrapped)
        for data, text, done in zip(self.inputs, self.wrapped, got):
            want = data if b"\r\n" in text else b""
            self.assertPeer(f"openssl base64 -d of {shown(text, 40)}",
                            (done.returncode, done.stdout), (0, want))
        self.assertAll(self.inputs, stdout_each(["openssl", "base64", "-d", "-A"], self.flat),
                       self.inputs, "openssl base64 -d -A")

    def test_perl_lenient_decoder_matches_ours(self):
        # Both skip every byte outside the alphabet, stop at the first "=" and
        # drop a lone last character: the same bytes on any text.
        rng = random.Random(SEED + 1)
        alphabet = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        choices = [
            (60, lambda r: bytes([r.choice(alphabet)])),
            (3, b"="),
            (3, b"\r\n"),
            (2, b"\n"),
            (2, b" "),
            (2, lambda r: bytes([r.choice(b"-_.:*!\t\x00")])),
            (3, lambda r: bytes([r.randrange(0x80, 0x100)])),
        ]
        texts = [b"TW=Fu", b"=TWFu", b"T", b"TW", b"TWE", b"TWF=u", b"TWFu=TWFu", b"T\xffW\x00F u",
                 b"-_-_TWFu", b"TQ", b"TR==", b"\r\n=\r\n"]
        texts += [pieces(rng, choices, rng.randrange(1, 120)) for _ in range(300)]
        self.assertAll(texts, ours_each("DecodeBase64", texts), perl("decode_base64", texts),
                       "DecodeBase64 vs Perl decode_base64")

    def test_where_python_lenient_decoder_differs(self):
        # (text, ours, Python's b64decode(validate=False); None = it raises)
        cases = [
            # No "=": ours supplies the padding; Python wants it.
            (b"TWE", b"Ma", None),
            (b"TWFuTQ", b"ManM", None),
            # Ours stops at the first "="; Python skips a pad that cannot end a
            # group and reads on.
            (b"TW=Fu", b"M", b"Man"),
            (b"=TWFu", b"", b"Man"),
            # A pad that ends a group stops both.
            (b"TWE=TWFu", b"Ma", b"Ma"),
            # A lone last character: ours drops it, Python refuses the text.
            (b"TWFuT", b"Man", None),
        ]
        for text, ours_want, python_want in cases:
            with self.subTest(text=text):
                self.assertEqual(ours("DecodeBase64", text), ours_want)
                self.assertPeer(f"base64.b64decode({text!r})", outcome(base64.b64decode, text),
                                Raises(binascii.Error) if python_want is None else python_want)


# --- Quoted-printable ------------------------------------------------------------

QP_FIXED = [b"", b"Hello, world", b"=", b".", b"a.b", b"a ", b"a\t", b"a \r\nb", b"a \nb",
            b"a \rb", b"\r", b"\n", b"\n\r", b"\r\r\n", b"\r\n\r\n", b"a" * 75, b"a" * 76,
            b"a" * 151, b"a" * 68 + b"\xff", b"a" * 67 + b"\xff" * 3, b"\xff" * 24,
            b"a" * 75 + b"\r\n", b"a" * 74 + b" \r\n", b"a" * 74 + b" x", bytes(range(256)),
            "Caf\u00e9 = 1.5\r\n".encode()]


def lower_escapes(text, mark):
    """Their text with the hexadecimal digits of every escape in lower case."""
    return re.sub(re.escape(mark) + rb"([0-9A-F]{2})", lambda m: mark + m.group(1).lower(), text)


class QuotedPrintablePeers(PeerCase):

    @classmethod
    def setUpClass(cls):
        rng = random.Random(SEED + 2)
        # Any bytes, lone CR and LF included; text with CR LF line breaks only;
        # text with LF line breaks only.
        cls.binary = QP_FIXED + qp_mix(rng, 160, [b"\r\n", b"\r", b"\n"])
        cls.crlf_text = [d for d in QP_FIXED if b"\r" not in d.replace(b"\r\n", b"")
                         and b"\n" not in d.replace(b"\r\n", b"")] + qp_mix(rng, 80, [b"\r\n"])
        cls.lf_text = [d for d in QP_FIXED if b"\r" not in d] + qp_mix(rng, 80, [b"\n"])
        cls.encoded = ours_each("EncodeQuotedPrintable", cls.binary)

    def test_their_decoders_read_our_text(self):
        self.assertAll(self.binary, [quopri.decodestring(t) for t in self.encoded], self.binary,
                       "quopri.decodestring")
        self.assertAll(self.binary, [binascii.a2b_qp(t) for t in self.encoded], self.binary,
                       "binascii.a2b_qp")
        # Perl's decoder gives LF for every CR LF of the text (not for an
        # escaped one: ours escapes a CR or LF that is not part of a pair).
        self.assertAll(self.binary, perl("decode_qp", self.encoded),
                       [d.replace(b"\r\n", b"\n") for d in self.binary], "Perl decode_qp")
        # email.quoprimime joins the decoded lines with its eol; with eol
        # "\r\n" it would leave a stray CR on a last line without a line end.
        self.assertAll(self.binary,
                       [email.quoprimime.decode(t.decode("ascii")).encode("latin-1")
                        for t in self.encoded],
                       [d.replace(b"\r\n", b"\n") for d in self.binary], "email.quoprimime.decode")

    def test_our_decoder_reads_their_text(self):
        cases = [
            # Binary mode: every CR and LF escaped, so any bytes go through.
            ("binascii.b2a_qp(istext=False)", self.binary,
             [binascii.b2a_qp(d, istext=False) for d in self.binary], self.binary),
            ("binascii.b2a_qp(istext=False, quotetabs=True)", self.binary,
             [binascii.b2a_qp(d, quotetabs=True, istext=False) for d in self.binary], self.binary),
            ("Perl encode_qp($s, \"\\r\\n\", 1)", self.binary,
             perl("encode_qp_crlf_binary", self.binary), self.binary),
            # Text mode: Python keeps the data's own line breaks (its soft
            # breaks are "=" LF in LF text); it must not see a lone CR or LF in
            # CR LF text (see the rule table).
            ("quopri.encodestring, CR LF text", self.crlf_text,
             [quopri.encodestring(d) for d in self.crlf_text], self.crlf_text),
            ("quopri.encodestring, LF text", self.lf_text,
             [quopri.encodestring(d) for d in self.lf_text], self.lf_text),
            ("binascii.b2a_qp, CR LF text", self.crlf_text,
             [binascii.b2a_qp(d) for d in self.crlf_text], self.crlf_text),
            # Perl's text mode takes LF as the line break and writes its eol
            # for it, so what comes back has CR LF where the data had LF.
            ("Perl encode_qp($s, \"\\r\\n\")", self.lf_text, perl("encode_qp_crlf", self.lf_text),
             [d.replace(b"\n", b"\r\n") for d in self.lf_text]),
            # email.quoprimime works on lines of text, then joins them with eol;
            # its lines are those of str.splitlines, to which 0x85 (NEL) is a
            # line break too, so that byte is left out.
            ("email.quoprimime.body_encode(eol=\"\\r\\n\")", self.lf_text,
             [email.quoprimime.body_encode(d.decode("latin-1").replace("\x85", "\xe9"),
                                           eol="\r\n").encode("ascii") for d in self.lf_text],
             [d.replace(b"\x85", b"\xe9").replace(b"\n", b"\r\n") for d in self.lf_text]),
        ]
        for name, inputs, texts, want in cases:
            with self.subTest(peer=name):
                self.assertAll(inputs, ours_each("DecodeQuotedPrintable", texts), want,
                               f"DecodeQuotedPrintable of {name}")
        # Every encoder here writes upper-case digits; ours reads lower case as well.
        texts = [lower_escapes(binascii.b2a_qp(d, istext=False), b"=") for d in self.binary]
        self.assertTrue(any(re.search(rb"=[0-9][a-f]|=[a-f]", t) for t in texts))
        self.assertAll(self.binary, ours_each("DecodeQuotedPrintable", texts), self.binary,
                       "DecodeQuotedPrintable of lower-cased escapes")

    def test_where_the_encoders_differ(self):
        # (data, ours, Python b2a_qp, ours decoding Python's, Perl encode_qp with
        # "\r\n" in text mode, ours decoding Perl's); None: the data itself.
        cases = [
            # "." : ours escapes every one; Python only a "." alone on a line;
            # Perl none. Perl also ends a text that has no final line break
            # with a soft break.
            (b"a.b", b"a=2Eb", b"a.b", None, b"a.b=\r\n", None),
            (b".\r\n", b"=2E\r\n", b"=2E\r\n", None, b".=0D\r\n", b".\r\r\n"),
            # Perl's line break is LF: the CR of a CR LF pair is escaped, and
            # a lone LF becomes its eol.
            (b"a\r\n", b"a\r\n", b"a\r\n", None, b"a=0D\r\n", b"a\r\r\n"),
            (b"a\nb", b"a=0Ab", b"a\nb", None, b"a\r\nb=\r\n", b"a\r\nb"),
            # Trailing white space is escaped by all three.
            (b"a ", b"a=20", b"a=20", None, b"a=20=\r\n", None),
            (b"a\t", b"a=09", b"a=09", None, b"a=09=\r\n", None),
            # Python leaves a lone CR raw, and the space before it too: our
            # decoder drops white space before any CR.
            (b"a \r", b"a=20=0D", b"a \r", b"a\r", b"a =0D=\r\n", None),
            # Python in CR LF mode turns a lone LF into CR LF itself.
            (b"a\r\n\n", b"a\r\n=0A", b"a\r\n\r\n", b"a\r\n\r\n", b"a=0D\r\n\r\n", b"a\r\r\n\r\n"),
            # Soft breaks: ours and Perl cut a run of letters after 75
            # characters whenever more follows; Python lets a last line of 76
            # stand. Python's soft break is "=" LF in data without CR LF.
            (b"a" * 76, b"a" * 75 + b"=\r\na", b"a" * 76, None,
             b"a" * 75 + b"=\r\na=\r\n", None),
            (b"a" * 77, b"a" * 75 + b"=\r\naa", b"a" * 75 + b"=\naa", None,
             b"a" * 75 + b"=\r\naa=\r\n", None),
            # Ours begins no escape at column 68 or beyond; theirs fit one up to
            # column 75.
            (b"a" * 68 + b"\xff", b"a" * 68 + b"=\r\n=FF", b"a" * 68 + b"=FF", None,
             b"a" * 68 + b"=FF=\r\n", None),
            (b"a" * 72 + b"\xff", b"a" * 72 + b"=\r\n=FF", b"a" * 72 + b"=FF", None,
             b"a" * 72 + b"=FF=\r\n", None),
            (b"a" * 73 + b"\xff", b"a" * 73 + b"=\r\n=FF", b"a" * 73 + b"=\n=FF", None,
             b"a" * 73 + b"=\r\n=FF=\r\n", None),
            # Upper-case digits everywhere; "~" is literal in all three.
            (b"\xe9~", b"=E9~", b"=E9~", None, b"=E9~=\r\n", None),
        ]
        for data, ours_want, python_want, from_python, perl_want, from_perl in cases:
            with self.subTest(data=data):
                self.assertEqual(ours("EncodeQuotedPrintable", data), ours_want)
                # Ours reading their recorded texts is asserted; their texts
                # as this machine's peers write them are noted.
                self.assertEqual(ours("DecodeQuotedPrintable", python_want),
                                 data if from_python is None else from_python)
                self.assertEqual(ours("DecodeQuotedPrintable", perl_want),
                                 data if from_perl is None else from_perl)
                self.assertPeer(f"binascii.b2a_qp({data!r})", binascii.b2a_qp(data), python_want)
                self.assertPeer(f"quopri.encodestring({data!r})", quopri.encodestring(data),
                                python_want)
                self.assertPeer(f"Perl encode_qp({data!r}, CR LF)",
                                perl("encode_qp_crlf", [data])[0], perl_want)
                # Every decoder gives our own text back as the data (Perl with
                # LF for CR LF).
                self.assertPeer(f"binascii.a2b_qp({ours_want!r})", binascii.a2b_qp(ours_want),
                                data)
                self.assertPeer(f"Perl decode_qp({ours_want!r})",
                                perl("decode_qp", [ours_want])[0], data.replace(b"\r\n", b"\n"))

    def test_where_the_decoders_differ(self):
        # Text none of the encoders writes. (text, ours, Python a2b_qp, Perl
        # decode_qp)
        cases = [
            # "=" CR alone: ours, a soft break of two bytes; Python, a soft break
            # that runs to the next LF; Perl keeps it (and gives LF for CR LF).
            (b"a=\rb\r\nc", b"ab\r\nc", b"ac", b"a=\rb\nc"),
            # White space before a line break: ours and Perl drop it, Python keeps it.
            (b"a \r\nb", b"a\r\nb", b"a \r\nb", b"a\nb"),
            (b"a \nb", b"a\nb", b"a \nb", b"a\nb"),
            # ... and at the end of the data only ours drops it.
            (b"a  ", b"a", b"a  ", b"a  "),
            # White space between "=" and the line break: ours reads an escape
            # of two non-digits (0x00) and keeps the LF; Perl takes it as
            # padding of a soft break; Python keeps it all.
            (b"a= \r\nb", b"a\x00\nb", b"a= \r\nb", b"ab"),
            # A malformed escape: ours reads a non-digit as 0; they keep the text.
            (b"=4G", b"\x40", b"=4G", b"=4G"),
            (b"=G4", b"\x04", b"=G4", b"=G4"),
            # "=" as the last byte: ours 0x00, Python a soft break, Perl keeps it.
            (b"a=", b"a\x00", b"a", b"a="),
            # Agreed: lower-case digits, and "=" LF as a soft break.
            (b"=4a=e9", b"J\xe9", b"J\xe9", b"J\xe9"),
            (b"a=\nb", b"ab", b"ab", b"ab"),
        ]
        for text, ours_want, python_want, perl_want in cases:
            with self.subTest(text=text):
                self.assertEqual(ours("DecodeQuotedPrintable", text), ours_want)
                self.assertPeer(f"binascii.a2b_qp({text!r})", binascii.a2b_qp(text), python_want)
                self.assertPeer(f"quopri.decodestring({text!r})", quopri.decodestring(text),
                                python_want)
                self.assertPeer(f"Perl decode_qp({text!r})", perl("decode_qp", [text])[0],
                                perl_want)


# --- URL components ------------------------------------------------------------

ASCII = [bytes([b]) for b in range(128)]


def unescaped(encoded):
    """The one-byte inputs that an encoder left as they were."""
    return {chr(data[0]) for data, text in zip(ASCII, encoded) if text == data}


def random_text(rng, count):
    """Text of every width in UTF-8: ASCII (the marks above all), Latin-1, the
    rest of the BMP without surrogates, and beyond it."""
    def char(r):
        kind = r.randrange(10)
        if kind < 4:
            return chr(r.randrange(0x20, 0x7F))
        if kind < 5:
            return r.choice("!'()*~+ %&=/?#")
        if kind < 6:
            return chr(r.randrange(0x80, 0x100))
        if kind < 8:
            code = r.randrange(0x100, 0xF800)
            return chr(code if not 0xD800 <= code < 0xE000 else code + 0x1000)
        if kind < 9:
            return chr(r.randrange(0x10000, 0x110000))
        return chr(r.randrange(0x20))
    return ["".join(char(rng) for _ in range(rng.randrange(0, 40))) for _ in range(count)]


class UrlPeers(PeerCase):

    @classmethod
    def setUpClass(cls):
        rng = random.Random(SEED + 3)
        cls.inputs = [b"", b"abcXYZ019-._", b"Hello World!", b"~", b"a+b=c&d", b"100%",
                      bytes(range(256))] + random_bytes(rng, 150, 200)
        cls.encoded = ours_each("EncodeURLComponent", cls.inputs)
        cls.texts = ["", "caf\u00e9", "a~!*'()+ b", "\U0001F600/\u20ac?"] + random_text(rng, 150)
        cls.text_encoded = ours_each("EncodeURLComponent", [t.encode() for t in cls.texts])

    def test_python_quote_differs_only_in_tilde(self):
        # Since Python 3.7 "~" is always safe to quote(), whatever safe says:
        # it keeps "~" where ours writes "%7E". Otherwise the same bytes, the
        # same upper-case digits.
        self.assertEqual(ours("EncodeURLComponent", b"~"), b"%7E")
        self.assertPeer("urllib.parse.quote(b'~', safe='')", urllib.parse.quote(b"~", safe=""), "~")
        self.assertPeer("urllib.parse.quote(b'~', safe='-._')",
                        urllib.parse.quote(b"~", safe="-._"), "~")
        ours_ascii = ours_each("EncodeURLComponent", ASCII)
        self.assertEqual(unescaped(ours_ascii), set(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._"))
        python_ascii = [urllib.parse.quote(d, safe="-._").encode() for d in ASCII]
        self.assertPeer("ASCII that quote(safe='-._') alone leaves",
                        unescaped(python_ascii) - unescaped(ours_ascii), {"~"})
        self.assertPeer("ASCII that quote(safe='-._') escapes and ours leaves",
                        unescaped(ours_ascii) - unescaped(python_ascii), set())
        self.assertAll(self.inputs, self.encoded,
                       [urllib.parse.quote(d, safe="-._").replace("~", "%7E").encode()
                        for d in self.inputs], "EncodeURLComponent vs quote(safe='-._')")

    def test_node_encode_differs_in_five_marks_and_tilde(self):
        # encodeURIComponent leaves !'()*~ unescaped; ours escapes them.
        ascii_text = [chr(b) for b in range(128)]
        node_ascii = [t.encode() for t in node("encode", ascii_text)]
        ours_ascii = ours_each("EncodeURLComponent", ASCII)
        self.assertPeer("ASCII that encodeURIComponent alone leaves",
                        unescaped(node_ascii) - unescaped(ours_ascii), set("!'()*~"))
        self.assertPeer("ASCII that encodeURIComponent escapes and ours leaves",
                        unescaped(ours_ascii) - unescaped(node_ascii), set())
        marks = {f"%{ord(c):02X}".encode(): c.encode() for c in "!'()*~"}
        self.assertAll(self.texts, [t.encode() for t in node("encode", self.texts)],
                       [re.sub(rb"%(21|27|28|29|2A|7E)", lambda m: marks[m.group(0)], t)
                        for t in self.text_encoded], "encodeURIComponent vs EncodeURLComponent")

    def test_our_decoder_reads_their_text(self):
        quoted = [urllib.parse.quote(d, safe="-._").encode() for d in self.inputs]
        from_node = [t.encode() for t in node("encode", self.texts)]
        cases = [
            ("quote", quoted, self.inputs),
            ("quote, lower-case digits", [lower_escapes(t, b"%") for t in quoted], self.inputs),
            ("encodeURIComponent", from_node, [t.encode() for t in self.texts]),
            ("encodeURIComponent, lower-case digits", [lower_escapes(t, b"%") for t in from_node],
             [t.encode() for t in self.texts]),
            # quote_plus writes a space as "+", which ours leaves a "+" (its own
            # "+" it escapes as "%2B", so nothing is lost on its side).
            ("quote_plus", [urllib.parse.quote_plus(d, safe="-._").encode() for d in self.inputs],
             [d.replace(b" ", b"+") for d in self.inputs]),
        ]
        self.assertTrue(any(re.search(rb"%[0-9][a-f]|%[a-f]", t) for t in cases[1][1]))
        for name, texts, want in cases:
            with self.subTest(peer=name):
                self.assertAll(texts, ours_each("DecodeURLComponent", texts), want,
                               f"DecodeURLComponent of {name}")
        self.assertEqual(ours("DecodeURLComponent", b"a+b"), b"a+b")
        self.assertPeer("urllib.parse.unquote_plus('a+b')", urllib.parse.unquote_plus("a+b"),
                        "a b")

    def test_their_decoders_read_our_text(self):
        self.assertAll(self.inputs, [urllib.parse.unquote_to_bytes(t) for t in self.encoded],
                       self.inputs, "unquote_to_bytes")
        self.assertAll(self.inputs, [urllib.parse.unquote_to_bytes(lower_escapes(t, b"%"))
                                     for t in self.encoded], self.inputs,
                       "unquote_to_bytes, lower-case digits")
        # decodeURIComponent wants UTF-8 behind the escapes: text only.
        self.assertAll(self.texts, node("decode", [t.decode("ascii") for t in self.text_encoded]),
                       self.texts, "decodeURIComponent")

    def test_where_the_decoders_differ(self):
        # (text, ours, unquote_to_bytes, decodeURIComponent as UTF-8, or None
        # for its URIError)
        cases = [
            # A malformed escape: ours reads a non-digit as 0 and takes the two
            # bytes after "%" whatever they are; Python keeps the text; Node refuses it.
            (b"%zz", b"\x00", b"%zz", None),
            (b"%4G", b"\x40", b"%4G", None),
            (b"%%41", b"\x041", b"%A", None),
            # An escape of a byte that is no UTF-8: bytes to ours and Python,
            # an error to Node.
            (b"%e9", b"\xe9", b"\xe9", None),
            # Agreed: "+" stays "+", lower-case digits, "~" plain or escaped.
            (b"a+b", b"a+b", b"a+b", b"a+b"),
            (b"%c3%a9%C3%A9", "\u00e9\u00e9".encode(), "\u00e9\u00e9".encode(),
             "\u00e9\u00e9".encode()),
            (b"~%7E%7e", b"~~~", b"~~~", b"~~~"),
        ]
        from_node = node("decode", [text.decode() for text, *_ in cases])
        for (text, ours_want, python_want, node_want), node_got in zip(cases, from_node):
            with self.subTest(text=text):
                self.assertEqual(ours("DecodeURLComponent", text), ours_want)
                self.assertPeer(f"urllib.parse.unquote_to_bytes({text!r})",
                                urllib.parse.unquote_to_bytes(text), python_want)
                self.assertPeer(f"decodeURIComponent({text!r})",
                                None if node_got is None else node_got.encode(), node_want)


def main():
    global TOOL, MODULE
    if len(sys.argv) < 3:
        sys.exit("usage: peers_test.py KOVACODEC MODULE [unittest options]")
    TOOL, MODULE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    program = unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2, exit=False)
    NOTES.report(sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
