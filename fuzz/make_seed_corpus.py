#!/usr/bin/env python3
"""Writes the seed corpus of the field-record fuzz target as raw UTF-16LE files.

Run from the repository root: python3 fuzz/make_seed_corpus.py
A first unit in U+F000..U+FFFF sets the start index (its low 12 bits minus 1); see
fuzz/field_record_fuzz.cpp.
"""
import os


def number(value):
    return "%010d" % value


def record(*fields):
    return number(len(fields)) + "".join(number(len(f)) + f for f in fields)


def start_at(index):
    return chr(0xF000 + index + 1)


REQUEST_HEADER = "JOY1.start,"

SEEDS = {
    "worked_example": record("onJoyMove", ""),
    "trace_line": record("Text", "twelve chars"),
    "single_empty_field": record(""),
    "digits_inside_a_field": record("0000000005", "x"),
    "request_after_header": start_at(len(REQUEST_HEADER) + 1) + REQUEST_HEADER
    + record("reply", "PERIOD", "50"),
    "start_beyond_text": start_at(4000) + record("a"),
    "negative_start": chr(0xF000) + record("a"),
    "lying_count": "2000000000" + number(1) + "a" + number(0),
    "huge_count_only": "2147483647",
    "negative_lengths": number(3) + "-000000003" + "-999999999" + number(2) + "hi",
    "cut_short_field": number(2) + number(1) + "a" + number(50) + "abc",
    "cut_short_length": number(2) + number(3) + "abc" + "00000",
    "non_digit_count": "abcdefghij" + number(1) + "a",
    "zero_units": number(2) + number(3) + "a\0b" + "0000\0" + "00001",
    "empty": "",
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "field_record")
    os.makedirs(folder, exist_ok=True)
    for name, text in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(text.encode("utf-16-le"))


if __name__ == "__main__":
    main()
