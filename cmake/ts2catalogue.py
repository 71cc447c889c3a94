#!/usr/bin/python3
"""Turns the translation sources (.ts) into the C++ catalogue of tarvox_core,
so the engine and tarvox-cli read the same translations as the window does
through its .qm files, without Qt.

usage: ts2catalogue.py OUTPUT.cpp LANGUAGE=FILE.ts ...   (LANGUAGE: en, zh_TW)
"""
import sys
import xml.etree.ElementTree as ET

LANGUAGES = {"en": "English", "zh_TW": "TraditionalChinese"}


def text_of(element):
    """The text of <source> or <translation>, with lupdate's <byte value="xd"/>
    elements for control characters put back."""
    if element is None:
        return ""
    parts = [element.text or ""]
    for child in element:
        if child.tag == "byte":
            value = child.get("value", "")
            parts.append(chr(int(value[1:], 16) if value.startswith("x") else int(value)))
        parts.append(child.tail or "")
    return "".join(parts)


def read_ts(path):
    entries = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name") or ""
        for message in context.iter("message"):
            translation = message.find("translation")
            if translation is None or translation.get("type") in ("obsolete", "vanished"):
                continue
            target = text_of(translation)
            if target:
                entries[(name, text_of(message.find("source")))] = target
    return entries


def literal(text):
    # Octal escapes take at most three digits, so nothing after one is eaten.
    out = []
    for byte in text.encode("utf-8"):
        if byte in (0x5C, 0x22):
            out.append("\\" + chr(byte))
        elif byte < 0x20 or byte >= 0x7F:
            out.append("\\%03o" % byte)
        else:
            out.append(chr(byte))
    return '"' + "".join(out) + '"'


def main(argv):
    output, tables = argv[1], []
    for arg in argv[2:]:
        language, path = arg.split("=", 1)
        entries = read_ts(path)
        key = lambda item: (item[0][0].encode("utf-8"), item[0][1].encode("utf-8"))
        tables.append((LANGUAGES[language], sorted(entries.items(), key=key)))
    lines = ["// Generated from res/translations/*.ts by cmake/ts2catalogue.py.",
             '#include "core/catalogue.h"', "", "namespace tarvox {", "namespace {", ""]
    for name, entries in tables:
        if not entries:
            continue
        lines.append("constexpr CatalogEntry k%s[] = {" % name)
        for (context, source), target in entries:
            lines.append("    {%s,\n     %s,\n     %s}," % (literal(context), literal(source), literal(target)))
        lines += ["};", ""]
    lines += ["}  // namespace", "", "CatalogLanguageTable CatalogTableFor(UiLanguage language) {",
              "  switch (language) {"]
    for name, entries in tables:
        if entries:
            lines.append("    case UiLanguage::%s:\n      return {k%s, sizeof k%s / sizeof k%s[0]};"
                         % (name, name, name, name))
    lines += ["    default:", "      return {nullptr, 0};", "  }", "}", "", "}  // namespace tarvox", ""]
    text = "\n".join(lines)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
