"""Template decks for the template creation suites, made by LibreOffice from a flat ODP written
here: a title slide of placeholders, a slide with a table, a picture and a group of shapes, and a
slide with a bar chart. Larger decks repeat its slides inside the PPTX package itself, which is
much quicker than asking LibreOffice for hundreds of slides."""
import base64
import os
import re
import shutil
import struct
import subprocess
import zipfile
import zlib

from office_support import prepared_profile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"')


def png(width, height, rgb):
    """A plain PNG of one colour with a darker diagonal, so it is not a blank picture."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            row += bytes(c // 2 for c in rgb) if abs(x - y) < 3 else bytes(rgb)
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def _picture(name, x, y, w, h, rgb):
    data = base64.b64encode(png(96, 64, rgb)).decode()
    return (f'<draw:frame draw:name="{name}" svg:x="{x}cm" svg:y="{y}cm" svg:width="{w}cm" svg:height="{h}cm">'
            f'<draw:image><office:binary-data>{data}</office:binary-data></draw:image></draw:frame>')


def _table():
    rows = [("Region", "Revenue", "Growth"), ("North", "120", "8%"), ("South", "95", "5%"), ("West", "143", "11%")]
    body = "".join("<table:table-row>" + "".join(f"<table:table-cell><text:p>{c}</text:p></table:table-cell>" for c in row)
                   + "</table:table-row>" for row in rows)
    return ('<draw:frame draw:name="Results table" svg:x="1.5cm" svg:y="4cm" svg:width="13cm" svg:height="6cm">'
            '<table:table><table:table-column table:number-columns-repeated="3"/>' + body + '</table:table></draw:frame>')


def _group():
    return ('<draw:g draw:name="Badge group">'
            '<draw:rect draw:style-name="blue" svg:x="17cm" svg:y="11.5cm" svg:width="4cm" svg:height="2.5cm"><text:p>Step one</text:p></draw:rect>'
            '<draw:rect draw:style-name="blue" svg:x="22cm" svg:y="11.5cm" svg:width="4cm" svg:height="2.5cm"><text:p>Step two</text:p></draw:rect>'
            '</draw:g>')


def _chart():
    header = ('<table:table-header-rows><table:table-row><table:table-cell><text:p/></table:table-cell>'
              '<table:table-cell office:value-type="string"><text:p>2024</text:p></table:table-cell>'
              '<table:table-cell office:value-type="string"><text:p>2025</text:p></table:table-cell>'
              '</table:table-row></table:table-header-rows>')
    rows = "".join(f'<table:table-row><table:table-cell office:value-type="string"><text:p>{q}</text:p></table:table-cell>'
                   f'<table:table-cell office:value-type="float" office:value="{a}"><text:p>{a}</text:p></table:table-cell>'
                   f'<table:table-cell office:value-type="float" office:value="{b}"><text:p>{b}</text:p></table:table-cell>'
                   '</table:table-row>' for q, a, b in (("Q1", 12, 15), ("Q2", 18, 21), ("Q3", 9, 14)))
    return ('<draw:frame draw:name="Quarterly chart" svg:x="3cm" svg:y="3.5cm" svg:width="20cm" svg:height="10cm">'
            '<draw:object><office:document office:mimetype="application/vnd.oasis.opendocument.chart" office:version="1.3">'
            '<office:body><office:chart><chart:chart svg:width="20cm" svg:height="10cm" chart:class="chart:bar">'
            '<chart:legend chart:legend-position="end"/>'
            '<chart:plot-area table:cell-range-address="local-table.$A$1:.$C$4" chart:data-source-has-labels="both">'
            '<chart:axis chart:dimension="x" chart:name="primary-x"><chart:categories table:cell-range-address="local-table.$A$2:.$A$4"/></chart:axis>'
            '<chart:axis chart:dimension="y" chart:name="primary-y"/>'
            '<chart:series chart:values-cell-range-address="local-table.$B$2:.$B$4" chart:label-cell-address="local-table.$B$1" chart:class="chart:bar"/>'
            '<chart:series chart:values-cell-range-address="local-table.$C$2:.$C$4" chart:label-cell-address="local-table.$C$1" chart:class="chart:bar"/>'
            '</chart:plot-area>'
            '<table:table table:name="local-table"><table:table-header-columns><table:table-column/></table:table-header-columns>'
            '<table:table-columns><table:table-column table:number-columns-repeated="2"/></table:table-columns>'
            + header + '<table:table-rows>' + rows + '</table:table-rows></table:table>'
            '</chart:chart></office:chart></office:body></office:document></draw:object></draw:frame>')


def _title(text, kind="title", y=1, h=2.5):
    return (f'<draw:frame presentation:style-name="pr1" draw:layer="layout" presentation:class="{kind}" presentation:user-transformed="true" svg:x="1.5cm" svg:y="{y}cm" svg:width="25cm" svg:height="{h}cm">'
            f'<draw:text-box><text:p>{text}</text:p></draw:text-box></draw:frame>')


def flat_odp(empty_slide=False):
    slides = [
        _title("Quarterly business review") + _title("Prepared for the leadership team", "subtitle", 5, 3)
        + _picture("Logo picture", 22, 12, 4, 2.6, (40, 90, 200)),
        _title("Regional results") + _table() + _picture("Team photo", 16, 4, 10, 6.5, (220, 120, 40)) + _group(),
        _title("Revenue by quarter") + _chart(),
    ]
    if empty_slide:
        slides.append("")
    pages = "".join(f'<draw:page draw:name="Slide {i + 1}" draw:master-page-name="Default" '
                    f'presentation:presentation-page-layout-name="{"AL1T19" if i == 0 else "AL2T1"}">{s}</draw:page>'
                    for i, s in enumerate(slides))
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.3" '
            'office:mimetype="application/vnd.oasis.opendocument.presentation">'
            '<office:styles><style:style style:name="blue" style:family="graphic">'
            '<style:graphic-properties draw:fill="solid" draw:fill-color="#2a5ac8" svg:stroke-color="#1a3a88"/>'
            '</style:style>'
            '<style:presentation-page-layout style:name="AL1T19">'
            '<presentation:placeholder presentation:object="title" svg:x="1.5cm" svg:y="1cm" svg:width="25cm" svg:height="2.5cm"/>'
            '<presentation:placeholder presentation:object="subtitle" svg:x="1.5cm" svg:y="5cm" svg:width="25cm" svg:height="3cm"/>'
            '</style:presentation-page-layout>'
            '<style:presentation-page-layout style:name="AL2T1">'
            '<presentation:placeholder presentation:object="title" svg:x="1.5cm" svg:y="1cm" svg:width="25cm" svg:height="2.5cm"/>'
            '</style:presentation-page-layout>'
            '</office:styles>'
            '<office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties '
            'fo:page-width="28cm" fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>'
            '<style:style style:name="pr1" style:family="presentation"><style:graphic-properties draw:fill="none"/></style:style>'
            '</office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1">'
            '<draw:frame presentation:class="title" presentation:placeholder="true" svg:x="1.5cm" svg:y="1cm" svg:width="25cm" svg:height="2.5cm"><draw:text-box/></draw:frame>'
            '<draw:frame presentation:class="outline" presentation:placeholder="true" svg:x="1.5cm" svg:y="4cm" svg:width="25cm" svg:height="10cm"><draw:text-box/></draw:frame>'
            '</style:master-page></office:master-styles>'
            f'<office:body><office:presentation>{pages}</office:presentation></office:body></office:document>')


def make_template_deck(folder, name="quarterly-review.pptx", empty_slide=False):
    """The three-slide deck (with a fourth, empty slide when asked) as a PPTX written by LibreOffice."""
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "deck.fodp")
    with open(source, "w", encoding="utf-8") as f:
        f.write(flat_odp(empty_slide))
    profile = prepared_profile(os.path.join(folder, "lo-profile"))
    subprocess.run([shutil.which("soffice") or "soffice", profile, "--headless",
                    "--convert-to", "pptx", "--outdir", folder, source],
                   check=True, capture_output=True, timeout=180, env={**os.environ, "HOME": folder})
    target = os.path.join(folder, name)
    os.replace(os.path.join(folder, "deck.pptx"), target)
    return target


def repeat_slides(pptx_path, count, target):
    """The deck with its first slide repeated until it has `count` slides."""
    with zipfile.ZipFile(pptx_path) as src:
        parts = {n: src.read(n) for n in src.namelist()}
    slide = parts["ppt/slides/slide1.xml"]
    rels = parts["ppt/slides/_rels/slide1.xml.rels"]
    # Notes pages belong to one slide each; the copies go without.
    rels = re.sub(rb'<Relationship [^>]*notesSlide[^>]*/>', b"", rels)
    pres = parts["ppt/presentation.xml"].decode()
    pres_rels = parts["ppt/_rels/presentation.xml.rels"].decode()
    types = parts["[Content_Types].xml"].decode()
    existing = len([n for n in parts if re.fullmatch(r"ppt/slides/slide\d+\.xml", n)])
    ids, rel_items, type_items = [], [], []
    for i in range(existing + 1, count + 1):
        parts[f"ppt/slides/slide{i}.xml"] = slide
        parts[f"ppt/slides/_rels/slide{i}.xml.rels"] = rels
        ids.append(f'<p:sldId id="{1000 + i}" r:id="rIdCopy{i}"/>')
        rel_items.append(f'<Relationship Id="rIdCopy{i}" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                         f'relationships/slide" Target="slides/slide{i}.xml"/>')
        type_items.append(f'<Override PartName="/ppt/slides/slide{i}.xml" ContentType="application/'
                          'vnd.openxmlformats-officedocument.presentationml.slide+xml"/>')
    parts["ppt/presentation.xml"] = pres.replace("</p:sldIdLst>", "".join(ids) + "</p:sldIdLst>").encode()
    parts["ppt/_rels/presentation.xml.rels"] = pres_rels.replace("</Relationships>", "".join(rel_items) + "</Relationships>").encode()
    parts["[Content_Types].xml"] = types.replace("</Types>", "".join(type_items) + "</Types>").encode()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for name, data in parts.items():
            out.writestr(name, data)
    return target
