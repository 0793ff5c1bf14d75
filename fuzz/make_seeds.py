#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora, fuzz/corpus/<fuzzer>/<name>.

The seeds are the edge cases of each codec: the shortest inputs, the line
and padding boundaries, malformed and cut-off escapes. An input that once
broke a method belongs in these tables too, so that rerunning the script
keeps it. Files in a folder that the script does not name are left alone.
Run from anywhere: python3 fuzz/make_seeds.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

CR, LF, SP, TAB = b"\r", b"\n", b" ", b"\t"
ALL_BYTES = bytes(range(256))


def a(count):
    return b"a" * count


# --- Base64 -----------------------------------------------------------------
# The encoder's input starts with lineWrap, four bytes little-endian.
def wrap(line_wrap, data):
    return struct.pack("<i", line_wrap) + data


MANY = bytes((i * 37 + 11) & 0xFF for i in range(200))

ENCODE_BASE64 = {
    "empty": wrap(76, b""),
    "M": wrap(76, b"M"),
    "Ma": wrap(76, b"Ma"),
    "Man": wrap(76, b"Man"),
    "zero_byte": wrap(76, b"\x00"),
    "ff_fe_fd": wrap(76, b"\xff\xfe\xfd"),
    "56_bytes": wrap(76, MANY[:56]),
    "57_bytes": wrap(76, MANY[:57]),
    "58_bytes": wrap(76, MANY[:58]),
    "114_bytes": wrap(76, MANY[:114]),
    "57_bytes_width77": wrap(77, MANY[:57]),
    "57_bytes_width79": wrap(79, MANY[:57]),
    "57_bytes_width80": wrap(80, MANY[:57]),
    "Man_width0": wrap(0, b"Man"),
    "Man_width3": wrap(3, b"Man"),
    "Man_width_minus1": wrap(-1, b"Man"),
    "Man_width_minus100": wrap(-100, b"Man"),
    "Man_width4": wrap(4, b"Man"),
    "Man_width7": wrap(7, b"Man"),
    "Man_width8": wrap(8, b"Man"),
    "ManM_width4": wrap(4, b"ManM"),
    "ManMa_width8": wrap(8, b"ManMa"),
    "ManManMan_width8": wrap(8, b"ManManMan"),
    "all_bytes_width5": wrap(5, ALL_BYTES),
    "all_bytes_width_max": wrap(0x7FFFFFFF, ALL_BYTES),
    "all_bytes_width_min": wrap(-0x80000000, ALL_BYTES),
}

DECODE_BASE64 = {
    "empty": b"",
    "pad": b"=",
    "pad_pad": b"==",
    "lone_A": b"A",
    "space_pad_QUJD": b" =QUJD",
    "QQ": b"QQ",
    "QQ_pad": b"QQ=",
    "QQ_pad_pad": b"QQ==",
    "QUI": b"QUI",
    "QUI_pad": b"QUI=",
    "QUJD": b"QUJD",
    "QUJDRA": b"QUJDRA",
    "QUJDRA_pad": b"QUJDRA=",
    "QUJDR": b"QUJDR",
    "QUJDR_pads": b"QUJDR===",
    "crlf_lines": b"QUJD\r\nREVG",
    "blanks_inside": b"QU JD\tRE\nVG",
    "bang": b"QU!JD",
    "url_safe_bytes": b"Q-U_J.D",
    "zero_before_ff_after": b"\x00QUJD\xff",
    "pad_inside": b"QU=JD",
    "pad_first": b"=QUJD",
    "pads_between": b"QUJD====QUJD",
    "hello_extra": b"aGVsbG8=extra",
    "QR_pad_pad": b"QR==",
    "QR": b"QR",
    "AA": b"AA",
    "AAAA": b"AAAA",
    "wrapped_76": b"QUJD" * 19 + b"\r\n" + b"QUJD" * 19 + b"\r\nQQ==",
    "all_bytes": ALL_BYTES,
}

# --- Quoted-printable ---------------------------------------------------------
ENCODE_QUOTED_PRINTABLE = {
    "empty": b"",
    "hello_world": b"Hello, world",
    "dot": b"a.b",
    "equals": b"=",
    "cafe_line": b"Caf\xc3\xa9 = 1.5\r\n",
    "zero": b"\x00",
    "del": b"\x7f",
    "e9": b"\xe9",
    "cr": CR,
    "lf": LF,
    "space": SP,
    "tab": TAB,
    "a_space_b": b"a b",
    "a_space": b"a ",
    "a_tab": b"a\t",
    "tab_tab": TAB + TAB,
    "space_crlf": b"a \r\n",
    "space_lf": b"a \n",
    "space_cr_b": b"a \rb",
    "crlf_crlf": b"\r\n\r\n",
    "lf_cr": LF + CR,
    "cr_crlf": b"\r\r\n",
    "a_cr_b": b"a\rb",
    "a_lf_b": b"a\nb",
    "75_a": a(75),
    "76_a": a(76),
    "150_a": a(150),
    "151_a": a(151),
    "crlf_76_a": CR + LF + a(76),
    "67_a_ff": a(67) + b"\xff",
    "68_a_ff": a(68) + b"\xff",
    "67_a_ff_5_a": a(67) + b"\xff" + a(5),
    "67_a_ff_6_a": a(67) + b"\xff" + a(6),
    "24_ff": b"\xff" * 24,
    "66_a_ff_ff": a(66) + b"\xff\xff",
    "75_a_crlf": a(75) + CR + LF,
    "74_a_space_crlf": a(74) + b" \r\n",
    "74_a_space_x": a(74) + b" x",
    "all_bytes": ALL_BYTES,
}

DECODE_QUOTED_PRINTABLE = {
    "empty": b"",
    "escape_41": b"=41",
    "escape_4a": b"=4a",
    "escape_4A": b"=4A",
    "escape_3d": b"=3d",
    "ff_mixed_case": b"=ff=FF=Ff",
    "escape_00": b"=00",
    "escape_20_crlf": b"=20\r\n",
    "soft_crlf": b"a=\r\nb",
    "soft_lf": b"a=\nb",
    "soft_cr": b"a=\rb",
    "soft_cr_then_crlf": b"a=\r\r\nb",
    "soft_lf_then_lf": b"a=\n\nb",
    "soft_cr_at_end": b"x=\r",
    "soft_lf_at_end": b"x=\n",
    "soft_crlf_at_end": b"x=\r\n",
    "three_soft_breaks": b"=\r=\n=\r\nz",
    "space_crlf": b"a \r\nb",
    "space_cr": b"a \rb",
    "space_lf": b"a \nb",
    "space_cr_space_lf": b"a \r \nb",
    "blanks_at_end": b"a  \t",
    "space": SP,
    "a_space_b": b"a b",
    "space_before_soft": b"a =\r\nb",
    "blanks_before_soft_lf": b"a \t =\nb",
    "tab_escape": b"a\t=41",
    "blanks_around_escape": b" =20 \r\n",
    "escape_4G": b"=4G",
    "escape_G4": b"=G4",
    "escape_GG": b"=GG",
    "equals_escape": b"==41",
    "short_escape_then_escape": b"=4=41",
    "equals_space_crlf": b"= \r\n",
    "escape_4_crlf": b"=4\r\n",
    "cut_4": b"a=4",
    "cut_equals": b"a=",
    "crlf": CR + LF,
    "cr": CR,
    "lf": LF,
    "e9": b"\xe9",
    "zero_inside": b"a\x00b",
    "encoded_line": a(75) + b"=\r\n" + b"=FF" * 20,
}

# --- URL components -----------------------------------------------------------
ENCODE_URL_COMPONENT = {
    "empty": b"",
    "members": b"abcXYZ019-._",
    "hello_world": b"Hello World!",
    "tilde": b"~",
    "sub_delims": b"!*'()",
    "plus": b"+",
    "percent": b"%",
    "100_percent": b"100%",
    "query": b"a+b=c&d",
    "slash_query_hash": b"/?#",
    "tab": TAB,
    "crlf": CR + LF,
    "zero": b"\x00",
    "del": b"\x7f",
    "ff": b"\xff",
    "e_acute": b"\xc3\xa9",
    "all_bytes": ALL_BYTES,
}

DECODE_URL_COMPONENT = {
    "empty": b"",
    "abc": b"abc",
    "a_space_b": b"a b",
    "tilde": b"~",
    "escape_41": b"%41",
    "escape_4a": b"%4a",
    "escape_4A": b"%4A",
    "escape_2b": b"%2b",
    "a_plus_b": b"a+b",
    "hello_world": b"Hello%20World%21",
    "cr_inside": b"a%0Db",
    "e_acute": b"%C3%A9",
    "e_acute_lower": b"%c3%a9",
    "ff_mixed_case": b"%FF%ff%fF",
    "mixed": b"%E9caf%C3%A9",
    "escape_00": b"%00",
    "e9": b"\xe9",
    "100_percent": b"100%25",
    "escaped_escape": b"%2541",
    "escape_4z": b"%4z",
    "escape_4G": b"%4G",
    "escape_z4": b"%z4",
    "escape_zz": b"%zz",
    "digit_neighbours": b"%/0%:0%G0%g0%0/%0:%0G%0g%@0%`0%0@%0`",
    "percent_escape": b"%%41",
    "space_escape": b"% 41",
    "plus_escape": b"%+41",
    "short_then_escape": b"%4%41",
    "short_then_percent": b"%4%",
    "three_percent": b"%%%",
    "six_percent": b"%%%%%%",
    "cut_100": b"100%",
    "cut_a4": b"a%4",
    "lone_percent": b"%",
    "two_percent": b"%%",
}

# --- Kernels against the scalar passes -------------------------------------------
# One byte picks the method (in this order), four give lineWrap, the rest is
# the data. Lengths straddle the 16- and 32-byte blocks of the kernels.
KERNEL_METHODS = ["encode_base64", "decode_base64", "encode_qp", "decode_qp", "encode_url",
                  "decode_url"]


def kernel(method, data, line_wrap=76):
    return bytes([KERNEL_METHODS.index(method)]) + struct.pack("<i", line_wrap) + data


# The method byte plus 6: the data (up to 64 bytes) also repeated over 16 KiB,
# and its first byte as a run of 8 KiB before the rest.
def kernel_repeated(method, unit, line_wrap=76):
    return bytes([6 + KERNEL_METHODS.index(method)]) + struct.pack("<i", line_wrap) + unit


QP_TEXT = (b"Caf\xc3\xa9 = 1.5 and more text.\r\n" * 4)[:130]
URL_TEXT = b"Hello World! a+b=c&d/~%" * 6
BASE64_TEXT = b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0123456789+/" * 3

KERNELS = {
    "encode_base64_empty": kernel("encode_base64", b""),
    "encode_base64_11": kernel("encode_base64", MANY[:11]),
    "encode_base64_12": kernel("encode_base64", MANY[:12]),
    "encode_base64_24": kernel("encode_base64", MANY[:24]),
    "encode_base64_48_width4": kernel("encode_base64", MANY[:48], 4),
    "encode_base64_57": kernel("encode_base64", MANY[:57]),
    "encode_base64_100_width17": kernel("encode_base64", MANY[:100], 17),
    "encode_base64_200_width0": kernel("encode_base64", MANY, 0),
    "encode_base64_all_width_min": kernel("encode_base64", ALL_BYTES, -0x80000000),
    "decode_base64_16": kernel("decode_base64", BASE64_TEXT[:16]),
    "decode_base64_32": kernel("decode_base64", BASE64_TEXT[:32]),
    "decode_base64_33": kernel("decode_base64", BASE64_TEXT[:33]),
    "decode_base64_pad_in_block": kernel("decode_base64",
                                         BASE64_TEXT[:21] + b"=" + BASE64_TEXT[:40]),
    "decode_base64_wrapped": kernel("decode_base64", DECODE_BASE64["wrapped_76"]),
    "decode_base64_foreign": kernel("decode_base64", b"QU JD\tRE!VG\x00" * 6),
    "decode_base64_all": kernel("decode_base64", ALL_BYTES),
    "encode_qp_15": kernel("encode_qp", a(15)),
    "encode_qp_text": kernel("encode_qp", QP_TEXT),
    "encode_qp_75_a": kernel("encode_qp", a(75)),
    "encode_qp_67_a_ff_6_a": kernel("encode_qp", a(67) + b"\xff" + a(6)),
    "encode_qp_space_crlf_in_block": kernel("encode_qp", a(30) + b" \r\n" + a(40)),
    "encode_qp_all": kernel("encode_qp", ALL_BYTES),
    "decode_qp_escapes": kernel("decode_qp", b"=41=4a=FF" * 8),
    "decode_qp_soft": kernel("decode_qp", a(75) + b"=\r\n" + b"=FF" * 20),
    "decode_qp_blanks": kernel("decode_qp", b"a \t \r\nb  =\nc\t" * 5),
    "decode_qp_cut": kernel("decode_qp", a(31) + b"=4"),
    "decode_qp_all": kernel("decode_qp", ALL_BYTES),
    "encode_url_15": kernel("encode_url", b"abcXYZ019-._~ +"),
    "encode_url_text": kernel("encode_url", URL_TEXT),
    "encode_url_all": kernel("encode_url", ALL_BYTES),
    "decode_url_escapes": kernel("decode_url", b"%41%4a%FF%c3%A9" * 6),
    "decode_url_text": kernel("decode_url", b"Hello%20World%21" * 5),
    "decode_url_bad": kernel("decode_url", b"%zz%4G%%41%4%" * 4),
    "decode_url_cut_31": kernel("decode_url", a(31) + b"%4"),
    "decode_url_cut_32": kernel("decode_url", a(32) + b"%"),
    "decode_url_all": kernel("decode_url", ALL_BYTES),
    "encode_base64_repeated_zero": kernel_repeated("encode_base64", b"\x00"),
    "decode_base64_repeated_blank": kernel_repeated("decode_base64", b" QUJD"),
    "decode_base64_repeated_line": kernel_repeated("decode_base64", b"QUJDRA\r\n"),
    "encode_qp_repeated_ff": kernel_repeated("encode_qp", b"\xff"),
    "decode_qp_repeated_blanks": kernel_repeated("decode_qp", b" \t=41\r\n"),
    "encode_url_repeated_blank": kernel_repeated("encode_url", b" a"),
    "decode_url_repeated_escape": kernel_repeated("decode_url", b"%41a"),
}

CORPORA = {
    "fuzz_encode_base64": ENCODE_BASE64,
    "fuzz_decode_base64": DECODE_BASE64,
    "fuzz_encode_quoted_printable": ENCODE_QUOTED_PRINTABLE,
    "fuzz_decode_quoted_printable": DECODE_QUOTED_PRINTABLE,
    "fuzz_encode_url_component": ENCODE_URL_COMPONENT,
    "fuzz_decode_url_component": DECODE_URL_COMPONENT,
    "fuzz_kernels": KERNELS,
}


def main():
    for fuzzer, seeds in CORPORA.items():
        folder = os.path.join(CORPUS, fuzzer)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        print(f"{fuzzer}: {len(seeds)} seeds")


if __name__ == "__main__":
    main()
