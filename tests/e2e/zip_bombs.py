"""ZIP packages written byte by byte, so a test can make one that unpacks to gigabytes from a few
megabytes, or one whose central directory lies about its entries, without writing the big data
anywhere. Deflate output for a run of zeros repeats block for block after a full flush, so one
compressed block of 16 MiB stands for as many as the package needs."""
import struct
import zlib

CHUNK = 16 << 20
GIB = 1 << 30
STORED, DEFLATED = 0, 8


def _crc_of_zeros(count, crc=0):
    block = bytes(CHUNK)
    for _ in range(count // CHUNK):
        crc = zlib.crc32(block, crc)
    return zlib.crc32(bytes(count % CHUNK), crc)


def deflate_around_zeros(head, zero_count, tail=b""):
    """Raw deflate of head + zero_count zeros + tail (zero_count a multiple of CHUNK)."""
    assert zero_count % CHUNK == 0
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    out = [c.compress(head), c.flush(zlib.Z_FULL_FLUSH)]
    block = c.compress(bytes(CHUNK)) + c.flush(zlib.Z_FULL_FLUSH)
    out.append(block * (zero_count // CHUNK))
    out += [c.compress(tail), c.flush()]
    return b"".join(out)


class Entry:
    def __init__(self, name, data, size, crc, method=DEFLATED):
        self.name = name.encode()
        self.data = data  # as stored in the package
        self.size = size  # unpacked size the package declares
        self.crc = crc
        self.method = method


def plain(name, content, method=DEFLATED):
    data = content
    if method == DEFLATED:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        data = c.compress(content) + c.flush()
    return Entry(name, data, len(content), zlib.crc32(content), method)


def package(entries):
    """The bytes of a ZIP package holding the entries as given, sizes and checksums included."""
    body, directory = [], []
    offset = 0
    for e in entries:
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x800, e.method, 0, 0x21, e.crc,
                            len(e.data), e.size, len(e.name), 0) + e.name
        directory.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x800, e.method, 0, 0x21,
                                     e.crc, len(e.data), e.size, len(e.name), 0, 0, 0, 0, 0, offset) + e.name)
        body += [local, e.data]
        offset += len(local) + len(e.data)
    central = b"".join(directory)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), offset, 0)
    return b"".join(body) + central + end


NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')


def deck_parts():
    """The parts of a one-slide deck whose only text uses the typeface Lato."""
    slide = (f'<p:sld {NS}><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="t"/>'
             '<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:rPr><a:latin typeface="Lato"/>'
             '</a:rPr><a:t>Hello</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>')
    return [
        plain("[Content_Types].xml", b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
        plain("ppt/presentation.xml",
              f'<p:presentation {NS}><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst></p:presentation>'.encode()),
        plain("ppt/_rels/presentation.xml.rels",
              b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship '
              b'Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" '
              b'Target="slides/slide1.xml"/></Relationships>'),
        plain("ppt/slides/slide1.xml", slide.encode()),
    ]


def honest_bomb(zero_count=2 * GIB):
    """A deck with one picture that truly unpacks to zero_count zeros, and says so."""
    data = deflate_around_zeros(b"", zero_count)
    return package(deck_parts() + [Entry("ppt/media/image1.png", data, zero_count, _crc_of_zeros(zero_count))])


def lying_bomb(zero_count=2 * GIB, declared=1024):
    """The same picture, but the package declares it `declared` bytes long."""
    data = deflate_around_zeros(b"", zero_count)
    return package(deck_parts() + [Entry("ppt/media/image1.png", data, declared, _crc_of_zeros(zero_count))])


def nested_bomb(zero_count=2 * GIB):
    """A deck embedding a word-processing document whose picture is zero_count zeros, stored
    uncompressed there; the deck compresses the document, so the zeros only appear on unpacking
    the deck's entry."""
    inner = [plain("[Content_Types].xml", b"<Types/>"), plain("word/document.xml", b"<w:document/>")]
    head = package(inner)[: sum(30 + len(e.name) + len(e.data) for e in inner)]
    picture = b"word/media/image1.emf"
    zeros_crc = _crc_of_zeros(zero_count)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x800, STORED, 0, 0x21, zeros_crc, zero_count, zero_count,
                        len(picture), 0) + picture
    head += local
    directory, offset = [], 0
    for e in inner:
        directory.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x800, e.method, 0, 0x21, e.crc,
                                     len(e.data), e.size, len(e.name), 0, 0, 0, 0, 0, offset) + e.name)
        offset += 30 + len(e.name) + len(e.data)
    directory.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x800, STORED, 0, 0x21, zeros_crc,
                                 zero_count, zero_count, len(picture), 0, 0, 0, 0, 0, offset) + picture)
    central = b"".join(directory)
    tail = central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 3, 3, len(central), offset + len(local) + zero_count, 0)
    document_size = len(head) + zero_count + len(tail)
    document_crc = zlib.crc32(tail, _crc_of_zeros(zero_count, zlib.crc32(head)))
    data = deflate_around_zeros(head, zero_count, tail)
    embedded = Entry("ppt/embeddings/Microsoft_Word_Document.docx", data, document_size, document_crc)
    return package(deck_parts() + [embedded])


def deck_with_entry_named(name):
    return package(deck_parts() + [plain(name, b"<x/>")])
