"""Tests of the Python bindings against the real library.

numpy and Pillow tests are skipped where those are not installed;
IMGTEXT_FONT_FILE (a TrueType file) enables the font-file tests."""

import concurrent.futures
import copy
import ctypes
import gc
import io
import itertools
import os
import pathlib
import pickle
import re
import struct
import tempfile
import threading
import unittest

import quendal_imgtext as t
from quendal_imgtext import Font, Image, batch

try:
    import numpy
except ImportError:
    numpy = None
try:
    import PIL.Image
    import PIL.ImageColor
    import PIL.ImageDraw
    import PIL.ImageFont
except ImportError:
    PIL = None


def _may_skip(key):
    """Whether a test may skip for want of key: anywhere by default, and only for the keys
    IMGTEXT_SKIPS_ALLOWED lists where it is set (scripts/test.sh), so no skip hides in CI."""
    allowed = os.environ.get("IMGTEXT_SKIPS_ALLOWED")
    return allowed is None or key in allowed.split(",")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", head[:8]
    return struct.unpack(">II", head[16:24])


def with_orientation(jpeg, orientation):
    """jpeg with an EXIF block giving orientation (big-endian TIFF, one entry) after its JFIF segment."""
    tiff = b"MM\0\x2a" + struct.pack(">IHHHIHHI", 8, 1, 0x0112, 3, 1, orientation, 0, 0)
    app0_end = 4 + struct.unpack(">H", jpeg[4:6])[0]
    return jpeg[:app0_end] + b"\xff\xe1" + struct.pack(">H", 8 + len(tiff)) + b"Exif\0\0" + tiff + jpeg[app0_end:]


def tga(width, height):
    """An uncompressed 24-bit TGA of red pixels, top row first."""
    return struct.pack("<3B2HB4H2B", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0x20) + b"\0\0\xff" * (width * height)


def ink_box(**style):
    """(left, top, right, bottom) of the pixels over half opaque once "Il" is drawn at (25, 10) in style."""
    image = Image.new(80, 60)
    image.draw_text((25, 10), "Il", size=30, **style)
    data = image.tobytes()
    xs, ys = zip(*((i // 4 % 80, i // 320) for i in range(3, len(data), 4) if data[i] > 127))
    return min(xs), min(ys), max(xs), max(ys)


class Folder(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.dir = pathlib.Path(folder.name)
        self.card = self.dir / "card.png"
        t.create(self.card, "card", 120, 60, background=(10, 60, 90))


class ModuleFunctionTests(Folder):
    def test_create_accepts_str_bytes_and_pathlike_paths(self):
        for out in (str(self.dir / "a.png"), os.fsencode(self.dir / "b.png"), self.dir / "c.png"):
            t.create(out, b"Hi", 200, 100)
            self.assertEqual(png_size(os.fsdecode(out)), (200, 100))
        self.assertEqual(t.last_error(), "")

    def test_every_argument_reaches_the_library_in_its_place(self):
        # Each call against the C function called directly in the header's
        # argument order, with distinct values everywhere so that a swap shows;
        # str text is UTF-8, as a C host would pass it.
        card = self.dir / "card.png"
        t.create(card, "Card", 120, 60, size=20, color=(250, 10, 20), background=(0, 30, 40))
        c, lib = bytes(card), t._native.lib
        calls = (
            (lambda o: t.create(o, "caf\u00e9", 90, 50, size=21, color=(1, 2, 3), background=(4, 5, 6)),
             lambda o: lib.imgtext_create(o, "caf\u00e9".encode(), 90, 50, 21, 1, 2, 3, 4, 5, 6)),
            (lambda o: t.add(card, o, "add", x=3, y=4, size=17, color=(7, 8, 9), opacity=0.5),
             lambda o: lib.imgtext_add(c, o, b"add", 3, 4, 17, 7, 8, 9, ctypes.c_float(0.5))),
            (lambda o: t.add_boxed(card, o, "box", x=5, y=6, size=15, color=(7, 8, 9), box_color=(90, 80, 70),
                                   padding=4),
             lambda o: lib.imgtext_add_boxed(c, o, b"box", 5, 6, 15, 7, 8, 9, 90, 80, 70, 4)),
            (lambda o: t.centered(card, o, "mid\nline", size=13, color=(11, 12, 13)),
             lambda o: lib.imgtext_centered(c, o, b"mid\nline", 13, 11, 12, 13)),
        )
        for binding, direct in calls:
            ours, theirs = self.dir / "ours.bmp", self.dir / "theirs.bmp"
            binding(ours)
            self.assertEqual(direct(bytes(theirs)), 1)
            self.assertEqual(ours.read_bytes(), theirs.read_bytes())

    def test_failures_raise_the_librarys_message_as_a_fitting_subclass(self):
        with self.assertRaises(t.ArgumentError) as caught:
            t.create(self.dir / "x.png", "x", -3, 50)
        self.assertEqual(str(caught.exception), "invalid dimensions: width and height must be > 0 (-3x50)")
        missing = self.dir / "missing.png"
        with self.assertRaises(FileNotFoundError) as caught:
            t.add(missing, self.dir / "out.png", "x")
        self.assertIsInstance(caught.exception, t.ImgTextError)
        self.assertEqual(str(caught.exception), f"cannot read file: {missing}")
        (self.dir / "bad.png").write_bytes(b"not a picture")
        with self.assertRaises(t.DecodeError):
            t.centered(self.dir / "bad.png", self.dir / "out.png", "x")

    def test_nul_in_a_path_or_text_is_refused_not_cut(self):
        for call in (lambda: t.add(self.card, str(self.dir / "o7\0.png"), "x"),
                     lambda: t.add(self.card, self.dir / "o8.png", "x\0y")):
            with self.assertRaises(ValueError):
                call()
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["card.png"])

    def test_ints_that_do_not_fit_or_are_not_ints_are_refused(self):
        with self.assertRaises(OverflowError):
            t.add(self.card, self.dir / "o.png", "x", x=2 ** 40)
        with self.assertRaisesRegex(TypeError, "x must be an int, not float"):
            t.add(self.card, self.dir / "o.png", "x", x=10.5)

    def test_colours_as_hex_strings_and_rgba_tuples(self):
        outputs = []
        for color, opacity in (((255, 0, 0), 0.2), ("#ff0000", 0.2), ("#f00", 0.2), ((255, 0, 0, 51), 1.0),
                               ("#ff000033", 1.0)):
            out = self.dir / f"c{len(outputs)}.png"
            t.add(self.card, out, "colour", color=color, opacity=opacity)
            outputs.append(out.read_bytes())
        t.add(self.card, self.dir / "named.png", "colour", color="Red", opacity=0.2)
        outputs.append((self.dir / "named.png").read_bytes())
        self.assertEqual(len(set(outputs)), 1)
        with self.assertRaisesRegex(ValueError, "^color: unknown colour 'reddish': give a CSS colour name"):
            t.create(self.dir / "x.png", "x", 10, 10, color="reddish")

    def test_calls_from_several_threads_each_get_their_own_message(self):
        # The library keeps one error text for the whole process: without the
        # module's lock, another thread's call would clear or replace it
        # between a failing call and the reading of its message.
        errors = []

        def work(i):
            try:
                for _ in range(50):
                    t.create(self.dir / f"t{i}.png", "x", 16, 8)
                    with self.assertRaises(t.ImgTextError) as caught:
                        t.create(self.dir / f"bad{i}.png", "x", -1 - i, 1)
                    self.assertEqual(str(caught.exception),
                                     f"invalid dimensions: width and height must be > 0 ({-1 - i}x1)")
            except Exception as error:  # collected for the main thread
                errors.append(error)

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            pool.map(work, range(8))
        self.assertEqual(errors, [])


class ImageTests(Folder):
    def test_ascii_in_the_builtin_font_draws_what_imgtext_add_draws(self):
        t.add(self.card, self.dir / "ref.png", "Same\nbytes", x=7, y=-3, size=20, color=(250, 200, 0))
        image = Image.open(self.card)
        image.draw_text((7, -3), "Same\nbytes", fill="#fac800", size=20)
        self.assertEqual(image.encode("png"), (self.dir / "ref.png").read_bytes())

    def test_open_takes_a_path_bytes_or_a_file_object(self):
        data = self.card.read_bytes()
        with open(self.card, "rb") as f:
            images = [Image.open(self.card), Image.open(data), Image.open(f), Image.open(io.BytesIO(data))]
        self.assertEqual({(i.size, i.format, i.tobytes()) for i in images}.__len__(), 1)
        with self.assertRaises(FileNotFoundError):
            Image.open(self.dir / "none.png")
        with self.assertRaises(ValueError):
            Image.open(str(self.card) + "\0")

    def test_nul_in_text_is_drawn_as_a_missing_glyph(self):
        with_nul = t.measure("a\0b")
        self.assertEqual(with_nul.missing_glyphs, 1)
        self.assertGreater(with_nul.width, t.measure("ab").width)

    def test_measure_gives_each_lines_width(self):
        metrics = t.measure("one two three", max_width=60)
        self.assertGreater(metrics.line_count, 1)
        self.assertEqual(len(metrics.line_widths), metrics.line_count)
        self.assertEqual(max(metrics.line_widths), metrics.width)

    def test_pillow_anchors_are_the_box_points(self):
        by_gravity, by_anchor, by_name = (Image.new(90, 50, "#123") for _ in range(3))
        by_gravity.draw_text("Hi", gravity="bottom-right")
        by_anchor.draw_text((90, 50), "Hi", anchor="rd")
        by_name.draw_text((90, 50), "Hi", anchor="bottom-right")
        self.assertEqual(by_gravity.tobytes(), by_anchor.tobytes())
        self.assertEqual(by_gravity.tobytes(), by_name.tobytes())
        top, baseline = Image.new(90, 50), Image.new(90, 50)
        top.draw_text((5, 5), "Hi", anchor="la")
        baseline.draw_text((5, 5 + t.measure("Hi").ascent), "Hi", anchor="ls")
        self.assertEqual(top.tobytes(), baseline.tobytes())

    def test_wrong_placements_and_options_are_refused(self):
        image = Image.new(20, 20)
        for call in (lambda: image.draw_text((1, 1), "x", gravity="top"), lambda: image.draw_text((1, 1), "x",
                     anchor="xx"), lambda: image.draw_text((1, 1), "x", align="middle"),
                     lambda: image.draw_text("x", gravity="north"), lambda: t.measure("x", size=9, font_size=9)):
            with self.assertRaises(ValueError):
                call()
        with self.assertRaises(t.ArgumentError):
            t.measure("x", size=0)

    def test_save_and_encode(self):
        image = Image.open(self.card)
        buffer = io.BytesIO()
        image.save(buffer, format="jpeg", quality=70)
        self.assertEqual(buffer.getvalue(), image.encode("jpeg", quality=70))
        image.save(self.dir / "plain")  # no extension: the format it was read from
        self.assertEqual(png_size(self.dir / "plain"), (120, 60))
        with self.assertRaises(ValueError):
            image.save(self.dir / "out.webp")
        with self.assertRaises(ValueError):
            image.encode("png", quality=80)

    def test_stroke_widens_the_ink_by_its_width_and_shadow_extends_it_by_its_offset(self):
        left, top, right, bottom = ink_box()
        self.assertEqual(ink_box(stroke_width=3, stroke_fill="#102030"), (left - 3, top - 3, right + 3, bottom + 3))
        self.assertEqual(ink_box(shadow=(7, 5, 0), shadow_fill="#f00"), (left, top, right + 7, bottom + 5))
        self.assertEqual(ink_box(shadow=(-4, 6, 0)), (left - 4, top, right, bottom + 6))

    def test_box_radius_leaves_the_box_corner_clear(self):
        corners = []
        for radius in (0, 8):
            image = Image.new(60, 40)
            box = image.draw_text("Hi", gravity="center", box="#ff000080", padding=6, box_radius=radius)
            corners.append(image.tobytes()[((box.y - 6) * 60 + box.x - 6) * 4:][:4])
        self.assertEqual(corners, [b"\xff\0\0\x80", b"\0\0\0\0"])

    def test_auto_orient_turns_an_exif_rotated_jpeg_and_keep_exif_writes_its_segment(self):
        rotated = with_orientation(Image.new(40, 20).encode("jpeg"), 6)  # shown turned a quarter
        self.assertEqual((Image.open(rotated).size, Image.open(rotated, auto_orient=False).size), ((20, 40), (40, 20)))
        image = Image.open(rotated)
        self.assertEqual(Image.open(rotated, threads=2).tobytes(), image.tobytes())
        self.assertIn(b"\xff\xe1\0\x22Exif\0\0", image.encode(keep_exif=True))
        self.assertNotIn(b"Exif\0\0", image.encode())

    @unittest.skipUnless(os.environ.get("IMGTEXT_FONT_FILE") or not _may_skip("font-file"), "needs IMGTEXT_FONT_FILE")
    def test_font_from_a_path_or_bytes(self):
        path = os.environ["IMGTEXT_FONT_FILE"]
        with open(path, "rb") as f:
            fonts = [Font(path), Font(f.read())]
        self.assertEqual(t.measure("Font", fonts[0], font_size=30), t.measure("Font", fonts[1], font_size=30))
        with self.assertRaises(t.DecodeError):
            Font(b"not a font")
        (self.dir / "empty.ttf").write_bytes(b"")
        for name, error in (("none.ttf", FileNotFoundError), ("empty.ttf", t.ReadError)):
            with self.assertRaisesRegex(error, f"^cannot read file: {self.dir / name}$"):
                Font(self.dir / name)

    def test_every_library_call_releases_the_gil(self):
        # ctypes releases the GIL for the length of a CDLL function's call,
        # never for a PyDLL's: loading, drawing and encoding in threads
        # rests on every function being a CDLL's.
        lib = t._native.lib
        declared = [name for name in dir(lib) if name.startswith("imgtext_")]
        self.assertGreater(len(declared), 30)
        for name in declared:
            self.assertFalse(getattr(lib, name)._flags_ & ctypes._FUNCFLAG_PYTHONAPI, name)

    def test_eight_threads_draw_what_one_draws(self):
        def job():
            image = Image.new(400, 200, (30, 30, 30, 255))
            image.draw_text("Parallel ¶ ünïcode\nsecond line", gravity="center", size=40, align="center")
            return image.encode("png")

        expected = job()
        results, barrier = [None] * 8, threading.Barrier(8)

        def work(i):
            barrier.wait()
            results[i] = [job() for _ in range(4)]

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            pool.map(work, range(8))
        self.assertEqual({data for batch in results for data in batch}, {expected})


class HostileInputTests(Folder):
    def test_limits_out_of_range_are_refused_not_wrapped(self):
        # C's uint64: -1 once became 0 (no limit), 2**65 + 100 a limit of 100
        data = self.card.read_bytes()
        for name in ("max_pixels", "max_input_bytes"):
            for value, error in ((-1, ValueError), (0, ValueError), (2 ** 64, OverflowError),
                                 (2 ** 65 + 100, OverflowError), (1.5, TypeError)):
                with self.subTest(name=name, value=value), self.assertRaises(error):
                    Image.open(data, **{name: value})
            self.assertEqual(Image.open(data, **{name: None}).size, Image.open(data, **{name: 2 ** 64 - 1}).size)

    def test_max_input_bytes_holds_for_paths_bytes_and_file_objects(self):
        data = self.card.read_bytes()
        self.assertEqual(Image.open(io.BytesIO(data), max_input_bytes=len(data)).size, (120, 60))
        for source in (self.card, data, bytearray(data), memoryview(data), io.BytesIO(data)):
            with self.subTest(type(source)), self.assertRaisesRegex(
                    t.LimitError, f"^input too large: (.* is )?more than {len(data) - 1} bytes$"):
                Image.open(source, max_input_bytes=len(data) - 1)
        big = io.BytesIO(b"BM" + bytes(50_000_000))
        with self.assertRaises(t.LimitError):
            Image.open(big, max_input_bytes=1000)
        self.assertEqual(big.tell(), 1001)  # as far as the library needs to refuse it

    def test_a_cut_picture_is_refused_unless_allowed_and_then_marked_damaged(self):
        # stb_image completes a cut BMP or TGA with zeros (a cut PNM it refuses outright)
        for whole in (Image.new(40, 30).encode("bmp"), tga(40, 30)):
            with self.assertRaisesRegex(t.DecodeError, r"^cannot decode image from memory \(truncated: "):
                Image.open(whole[:-480])
            self.assertEqual([Image.open(d, allow_damaged=True).damaged for d in (whole, whole[:-480])], [False, True])
        (self.dir / "cut.tga").write_bytes(tga(10, 10)[:-3])
        self.assertTrue(Image.open(self.dir / "cut.tga", allow_damaged=True).damaged)

    def test_a_cut_jpeg_is_refused_saying_where_it_ends(self):
        whole = Image.new(64, 64, "#369").encode("jpeg")
        with self.assertRaisesRegex(t.DecodeError, r"\(truncated: the data ends at row \d+ of 64\)"):
            Image.open(whole[:-8])  # in the last rows' data
        with self.assertRaisesRegex(t.DecodeError, r"\(truncated: the data ends before the picture's data begins\)"):
            Image.open(whole[:len(whole) // 2])  # in its headers
        self.assertTrue(Image.open(whole[:-8], allow_damaged=True).damaged)
        self.assertFalse(Image.open(whole[:-2]).damaged)  # only the end marker lacks


_COPIES = [copy.copy, copy.deepcopy] + [lambda o, p=protocol: pickle.loads(pickle.dumps(o, p))
                                        for protocol in range(pickle.HIGHEST_PROTOCOL + 1)]


_ROOT = pathlib.Path(__file__).resolve().parents[3]
_CALADEA = pathlib.Path(os.environ.get("IMGTEXT_FONT_FILE") or _ROOT / ".deps/font/Caladea-Regular.ttf")
_NOTO = pathlib.Path("/usr/share/fonts/truetype/noto")  # fonts-noto-core and -cjk, installed by the set-up
_CJK = pathlib.Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")


class WorldTextTests(unittest.TestCase):
    """Font chains and the shaping options, as Pillow users would pass them."""

    def setUp(self):
        self.latin = Font(_NOTO / "NotoSans-Regular.ttf")

    def test_a_chain_of_fonts_leaves_nothing_missing(self):
        text = "Hi \u0645\u0631\u062d\u0628\u0627 \u4f60"
        self.assertEqual(t.measure(text, self.latin, font_size=20).missing_glyphs, 6)
        chain = [self.latin, Font(_NOTO / "NotoSansArabic-Regular.ttf"), Font(_CJK, index=2)]
        self.assertEqual(t.measure(text, chain, font_size=20).missing_glyphs, 0)
        with self.assertRaises(TypeError):
            t.measure(text, [self.latin, None])
        with self.assertRaises(ValueError):
            t.measure(text, [])

    def test_features_language_and_direction_reach_the_shaper(self):
        kerned = t.measure("AVAVAV", self.latin, font_size=40).width
        self.assertGreater(t.measure("AVAVAV", self.latin, font_size=40, features=["-kern"]).width, kerned)
        self.assertEqual(t.measure("AVAVAV", self.latin, font_size=40, features="-kern,liga").width,
                         t.measure("AVAVAV", self.latin, font_size=40, features=["-kern", "liga"]).width)
        for bad in ({"features": ["bogus!"]}, {"language": ""}):
            with self.assertRaisesRegex(t.ArgumentError, "malformed"):
                t.measure("x", self.latin, **bad)
        with self.assertRaises(ValueError):
            t.measure("x", self.latin, direction="ttb")
        # A right-to-left paragraph's start is its right.
        hebrew, drawn = Font(_NOTO / "NotoSansHebrew-Regular.ttf"), []
        for align, direction in (("start", None), ("right", None), ("start", "ltr")):
            image = Image.new(120, 60)
            image.draw_text((0, 0), "\u05e9\u05dc\u05d5\u05dd\n\u05e9", font=hebrew, align=align,
                            direction=direction)
            drawn.append(image.tobytes())
        self.assertEqual(drawn[0], drawn[1])
        self.assertNotEqual(drawn[2], drawn[1])


class CopyTests(unittest.TestCase):
    """Copies and pickles, freed before or after their originals (a shared
    handle was freed twice; python_binding_tests_asan runs these under ASan)."""

    @staticmethod
    def drawn(font=None, image=None):
        image = image or Image.new(90, 40)
        image.draw_text((4, 2), "Copy", font=font, size=30)
        return image.tobytes()

    def test_a_copied_font_draws_alike_whichever_goes_first(self):
        path = os.environ.get("IMGTEXT_FONT_FILE")  # the built-in font's file
        for duplicate, make, first in itertools.product(_COPIES, [Font.builtin] + [lambda: Font(path)] * bool(path),
                                                        (0, 1)):
            with self.subTest(duplicate=duplicate, make=make, first=first):
                fonts = [make()]
                fonts.append(duplicate(fonts[0]))
                del fonts[first]
                gc.collect()
                self.assertEqual(self.drawn(fonts[0]), self.drawn())

    def test_a_copied_image_is_its_own_whichever_goes_first(self):
        state = lambda image: (image.size, image.format, image.damaged, image.tobytes())  # noqa: E731
        for duplicate, first in itertools.product(_COPIES + [Image.copy], (0, 1)):
            with self.subTest(duplicate=duplicate, first=first):
                images = [Image.open(Image.new(30, 20, "#123").encode("bmp")[:-40], allow_damaged=True)]
                images.append(duplicate(images[0]))
                self.assertEqual(state(images[1]), state(images[0]))
                self.assertNotEqual(self.drawn(image=images[1]), images[0].tobytes())
                del images[first]
                gc.collect()
                self.assertEqual(state(images[0])[:3], ((30, 20), "BMP", True))
                self.drawn(image=images[0])
        restore, arguments = images[0].__reduce__()
        with self.assertRaises(ValueError):  # pixels short of the size would be read past
            restore(*arguments[:-1], arguments[-1][:-1])

    @unittest.skipUnless(os.environ.get("IMGTEXT_FONT_FILE") or not _may_skip("font-file"), "needs IMGTEXT_FONT_FILE")
    def test_a_font_from_a_path_pickles_its_bytes_and_the_builtin_its_name(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "font.ttf"
            path.write_bytes(pathlib.Path(os.environ["IMGTEXT_FONT_FILE"]).read_bytes())
            data = pickle.dumps(Font(path))
        self.assertEqual(self.drawn(pickle.loads(data)), self.drawn())
        self.assertLess(len(pickle.dumps(Font.builtin())), 100)


def inked(image):
    """(left, top, right, bottom) of the pixels with any alpha, right and bottom exclusive."""
    data, width = image.tobytes(), image.width
    xs, ys = zip(*((i // 4 % width, i // 4 // width) for i in range(3, len(data), 4) if data[i]))
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


class PillowConventionTests(unittest.TestCase):
    """Pillow's names and meanings, where this package takes them."""

    def setUp(self):
        self.font = Font(_CALADEA)

    def drawn(self, *args, **kwargs):
        image = Image.new(60, 40)
        image.draw_text(*args, **kwargs)
        return image.tobytes()

    def test_every_calling_form_of_draw_text_draws_alike(self):
        at = self.drawn((5, 5), "Hi")
        for args, kwargs in ((("Hi",), {"xy": (5, 5)}), ((), {"xy": (5, 5), "text": "Hi"}), (((5, 5),), {"text": "Hi"}),
                             (((5, 5), "Hi", "white", None, "la"), {}), (((5.5, 5.5), b"Hi"), {})):
            self.assertEqual(self.drawn(*args, **kwargs), at, (args, kwargs))
        self.assertEqual(self.drawn("Hi", gravity="center"), self.drawn(text="Hi", gravity="center"))
        for args, kwargs in ((("Hi", "Ho"), {}), (((1, 1), "x"), {"xy": (1, 1)}), (((1, 1),), {})):
            with self.assertRaises(TypeError):
                Image.new(9, 9).draw_text(*args, **kwargs)

    def test_float_coordinates_round_to_the_nearest_pixel_a_half_down(self):
        for given, whole in (((5.49, 10.5), (5, 10)), ((5.51, 10.7), (6, 11)), ((-0.5, -0.7), (-1, -1))):
            self.assertEqual(self.drawn(given, "Hi"), self.drawn(whole, "Hi"), given)
        with self.assertRaises(ValueError):
            self.drawn((float("nan"), 1), "Hi")

    def test_colour_names_are_css_and_unknown_ones_are_refused(self):
        self.assertEqual(self.drawn((2, 2), "Hi", "Gold"), self.drawn((2, 2), "Hi", "#ffd700"))
        with self.assertRaisesRegex(ValueError, "^fill: unknown colour 'nosuch'"):
            self.drawn((2, 2), "Hi", "nosuch")
        if PIL is not None:
            self.assertEqual({n: t._checks.color(n, "c") for n in PIL.ImageColor.colormap},
                             {n: PIL.ImageColor.getrgb(n) + (255,) for n in PIL.ImageColor.colormap})

    def test_textbbox_is_the_ink_drawn_outline_included_beside_the_layout_box(self):
        for anchor, options in (("la", {}), ("mm", {"stroke_width": 3}), ("rs", {"shadow": (4, 2, 0)}),
                                ("lt", {}), ("rb", {"spacing": 5}), (None, {"gravity": "bottom-right"})):
            image = Image.new(120, 80)
            xy = (60, 40) if anchor else None
            style = dict(font=self.font, font_size=30, **options)
            box = image.textbbox(xy, "Ily", anchor=anchor, **style)
            layout = image.text_layout_box(xy, "Ily", anchor=anchor, **style)
            self.assertEqual(image.tobytes(), bytes(120 * 80 * 4))  # measuring draws nothing
            metrics = image.draw_text(xy, "Ily", anchor=anchor, **style) if xy else image.draw_text("Ily", **style)
            self.assertEqual(box, inked(image), (anchor, options))
            self.assertEqual(layout, (metrics.x, metrics.y, metrics.x + metrics.width, metrics.y + metrics.height))
        plain = image.textbbox((60, 40), "Ily", font=self.font, font_size=30)
        outlined = image.multiline_textbbox((60, 40), "Ily", font=self.font, font_size=30, stroke_width=3)
        self.assertEqual(outlined, (plain[0] - 3, plain[1] - 3, plain[2] + 3, plain[3] + 3))
        if PIL is not None:  # Pillow's own box for the same font and size, within a pixel
            theirs = PIL.ImageDraw.Draw(PIL.Image.new("L", (1, 1)))
            pillow_font = PIL.ImageFont.truetype(str(_CALADEA), 30)
            for anchor in ("la", "ls", "lt", "lb", "mm", "rd"):
                ours = image.textbbox((40, 40), "Ily", font=self.font, font_size=30, anchor=anchor)
                pillows = theirs.textbbox((40, 40), "Ily", font=pillow_font, anchor=anchor)
                self.assertLessEqual(max(abs(a - b) for a, b in zip(ours, pillows)), 1, anchor)
                if anchor[1] in "tb":  # the ink's top or bottom edge on the point
                    self.assertEqual(ours["-t-b".index(anchor[1])], 40)
            self.assertLess(abs(t.textlength("Ily", self.font, font_size=30) -
                                theirs.textlength("Ily", font=pillow_font)), 1)

    def test_t_and_b_anchors_are_for_one_line_and_textlength_a_float_for_one_line(self):
        for call in (lambda: self.drawn((1, 1), "a\nb", anchor="lt"), lambda: t.textlength("a\nb")):
            with self.assertRaisesRegex(ValueError, "multiline"):
                call()
        self.assertEqual((t.textlength("Hi"), t.textlength("")), (float(t.measure("Hi").width), 0.0))
        self.assertIsInstance(Image.new(1, 1).textlength("Hi"), float)

    def test_spacing_adds_exactly_that_many_pixels_between_lines(self):
        for size, spacing in itertools.product(range(5, 90, 7), (-3, 1, 4, 7, 13)):
            plain = t.measure("a\nb", self.font, font_size=size).line_height
            self.assertEqual(t.measure("a\nb", self.font, font_size=size, spacing=spacing).line_height,
                             plain + spacing, (size, spacing))
        with self.assertRaises(ValueError):
            t.measure("a", spacing=2, line_spacing=1.5)

    def test_drop_metadata_writes_no_colour_profile(self):
        jpeg, profile = Image.new(16, 16, "red").encode("jpeg"), b"ICC_PROFILE\0\1\1" + bytes(64)
        end = 4 + struct.unpack(">H", jpeg[4:6])[0]
        image = Image.open(jpeg[:end] + b"\xff\xe2" + struct.pack(">H", 2 + len(profile)) + profile + jpeg[end:])
        self.assertEqual([b"ICC_PROFILE" in image.encode("jpeg"), b"iCCP" in image.encode("png")], [True, True])
        buffer = io.BytesIO()
        image.save(buffer, "png", drop_metadata=True)
        self.assertEqual(buffer.getvalue(), image.copy().encode("png"))  # as a canvas with its pixels
        self.assertNotIn(b"ICC_PROFILE", image.encode("jpeg", drop_metadata=True))
        with self.assertRaises(ValueError):
            image.encode(keep_exif=True, drop_metadata=True)

    def test_version_is_the_loaded_librarys(self):
        header = (_ROOT / "include/quendal_imgtext.h").read_text()
        parts = dict(re.findall(r"#define QUENDAL_IMGTEXT_VERSION_(MAJOR|MINOR|PATCH) (\d+)", header))
        self.assertEqual(t.__version__, "{MAJOR}.{MINOR}.{PATCH}".format(**parts))


class BatchTests(unittest.TestCase):
    """batch.watermark: bytes in, bytes or a Failure out."""

    photo = Image.new(64, 48, "teal").encode("jpeg")

    def test_a_good_picture_is_what_the_image_calls_make(self):
        image = Image.open(self.photo)
        image.draw_text("(c) Q", gravity="bottom-right", margin=16, font=Font(_CALADEA), font_size=14, fill="gold")
        self.assertEqual(batch.watermark(self.photo, "(c) Q", font=str(_CALADEA), font_size=14, fill="gold"),
                         image.encode())
        self.assertEqual(batch.watermark(self.photo, "Q", xy=(3, 4), format="png")[:4], b"\x89PNG")
        # JPEG to JPEG streams through the library in bands of rows: the
        # same bytes for any placement and style.
        photo = Image.new(300, 170, "teal")
        photo.draw_text((0, 0), "backdrop " * 8, size=40, fill="orange", max_width=300)
        data = photo.encode("jpeg", 90)
        for keywords in ({"xy": (150, 60), "anchor": "ms", "shadow": (2, -3, 1.5), "size": 30},
                         {"gravity": "top", "margin": 5, "box": "#00000080", "padding": 6, "stroke_width": 2, "quality": 75}):
            image = Image.open(data)
            drawn = dict(keywords)
            quality = drawn.pop("quality", None)
            if "xy" in drawn:
                image.draw_text(drawn.pop("xy"), "Streamed", **drawn)
            else:
                image.draw_text("Streamed", **drawn)
            self.assertEqual(batch.watermark(data, "Streamed", **keywords), image.encode("jpeg", quality), keywords)

    def test_threads_change_no_byte_and_the_default_takes_two_only_for_large_pictures(self):
        photo = Image.new(640, 420, "teal")
        photo.draw_text((0, 0), "backdrop " * 30, size=40, fill="orange", max_width=640)
        data = photo.encode("jpeg", 90)
        self.assertEqual(batch._jpeg_pixels(data), 640 * 420)
        self.assertEqual(batch._jpeg_pixels(self.photo), 64 * 48)
        self.assertEqual(batch._jpeg_pixels(photo.encode("png")), 0)
        self.assertEqual(batch._jpeg_pixels(data[:20]), 0)
        self.assertEqual(batch._automatic_threads(self.photo, False), 1)
        self.assertEqual(batch._automatic_threads(data, True), 1)  # another call is running
        if batch._processors() >= 2:
            self.assertEqual(batch._automatic_threads(data, False), 2)
        results = {batch.watermark(data, "Threads", size=30, stroke_width=2, threads=threads)
                   for threads in (None, 1, 2, 3)}
        self.assertEqual(len(results), 1)
        with self.assertRaises(ValueError):
            batch.watermark(data, "x", threads=-1)

    def test_a_bad_picture_is_a_failure_result_unless_errors_are_raised(self):
        for data, status, message in ((self.photo[:len(self.photo) // 2], "decode", "cannot decode image"),
                                      (b"not a picture", "decode", "cannot decode image"),
                                      (self.photo, "limit", "image too large")):
            result = batch.watermark(data, "x", max_pixels=100 if status == "limit" else 10 ** 6)
            self.assertIsInstance(result, batch.Failure)
            self.assertEqual(result.status, status)
            self.assertTrue(result.message.startswith(message), result.message)
            self.assertEqual(pickle.loads(pickle.dumps(result)), result)
        with self.assertRaises(t.DecodeError):
            batch.watermark(b"not a picture", "x", raise_errors=True)
        for options in ({"fill": "nosuch"}, {"size": 0}, {"font": "/nonexistent.ttf"}):  # wrong for every picture
            with self.assertRaises((ValueError, OSError)):
                batch.watermark(self.photo, "x", **options)


@unittest.skipIf(numpy is None and _may_skip("numpy"), "needs numpy")
class NumpyTests(unittest.TestCase):
    def test_arrays_are_shared_not_copied(self):
        array = numpy.zeros((30, 40, 4), numpy.uint8)
        image = Image.from_array(array)
        image.draw_text((0, 0), "X", size=30)
        self.assertGreater(array.max(), 0)  # drawn into the array itself
        view = numpy.asarray(image)
        self.assertTrue(numpy.shares_memory(view, array))
        self.assertEqual(view.shape, (30, 40, 4))

    def test_a_view_into_a_wider_array_is_drawn_in_place_and_no_further(self):
        wide = numpy.zeros((20, 60, 4), numpy.uint8)
        image = Image.from_array(wide[:, 10:30])
        self.assertEqual((image.size, image.stride), ((20, 20), 240))
        image.draw_text((0, 0), "WW", size=30)
        self.assertGreater(wide[:, 10:30].max(), 0)
        self.assertEqual(wide[:, :10].max() + wide[:, 30:].max(), 0)
        self.assertEqual(len(image.pixels), 19 * 240 + 80)  # nothing past the view's last pixel
        self.assertEqual(image.tobytes(), wide[:, 10:30].tobytes())

    def test_arrays_it_cannot_draw_into_are_refused_unless_copied(self):
        rgb = numpy.full((10, 20, 3), 7, numpy.uint8)
        read_only = numpy.zeros((10, 20, 4), numpy.uint8)
        read_only.setflags(write=False)
        for array in (rgb, rgb[..., 0], read_only):
            with self.assertRaisesRegex(ValueError, "pass an RGBA array, or copy=True"):
                Image.from_array(array)
        image = Image.from_array(rgb, copy=True)
        image.draw_text((0, 0), "X", size=30)
        self.assertEqual(numpy.asarray(image)[9, 19].tolist(), [7, 7, 7, 255])
        self.assertEqual(int(rgb.max()), 7)  # the original is left as it was
        rgb.setflags(write=False)
        self.assertEqual(Image.from_array(rgb, copy=True).tobytes(), Image.new(20, 10, (7, 7, 7)).tobytes())


@unittest.skipIf(PIL is None and _may_skip("pillow"), "needs Pillow")
class PillowTests(unittest.TestCase):
    def test_round_trip_through_pillow(self):
        picture = PIL.Image.new("RGB", (30, 20), (1, 2, 3))
        image = Image.from_pil(picture)
        image.draw_text((2, 2), "P", fill="#ffffff88")
        back = image.to_pil()
        self.assertEqual((back.mode, back.size), ("RGBA", (30, 20)))
        self.assertEqual(back.tobytes(), image.tobytes())
        self.assertEqual(back.getpixel((29, 19)), (1, 2, 3, 255))


if __name__ == "__main__":
    unittest.main()
