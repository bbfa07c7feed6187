#include "picture_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const char python[] = "/usr/bin/python3";

bool run(const std::string &command, const std::string &log) {
    return std::system((command + " >'" + log + "' 2>&1").c_str()) == 0;
}

}  // namespace

// `write MODE W H RAW PAL TRNS OUT [interlace]`: a PNG from raw bytes
// (indices for P, grey for L, RGB, RGBA); PAL holds the palette (RGB) for
// P, TRNS the tRNS bytes (for P one alpha per index, for L a grey value,
// for RGB three bytes), an empty file when none.
// `decode FILE PREFIX`: what Pillow reads: PREFIX.mode, PREFIX.size
// ("W H"), PREFIX.rgba, for P and L PREFIX.idx (the stored values), for P
// PREFIX.pal (RGB, as long as Pillow keeps it) and PREFIX.trns (the alpha
// of each index, when the file has tRNS).
const char png_pillow_script[] = R"(import sys
from PIL import Image
if sys.argv[1] == "write":
    mode, w, h, raw, pal, trns, out = sys.argv[2:9]
    im = Image.frombytes(mode, (int(w), int(h)), open(raw, "rb").read())
    extra = {}
    t = open(trns, "rb").read()
    if mode == "P":
        im.putpalette(open(pal, "rb").read())
        if t:
            extra["transparency"] = t
    elif t and mode == "L":
        extra["transparency"] = t[0]
    elif t and mode == "RGB":
        extra["transparency"] = (t[0], t[1], t[2])
    im.save(out, "PNG", optimize=False, **extra)
else:
    im = Image.open(sys.argv[2])
    prefix = sys.argv[3]
    open(prefix + ".mode", "w").write(im.mode)
    open(prefix + ".size", "w").write("%d %d" % im.size)
    if im.mode in ("P", "L"):
        open(prefix + ".idx", "wb").write(bytes(im.getdata()))
    if im.mode == "P":
        open(prefix + ".pal", "wb").write(bytes(im.getpalette()))
        t = im.info.get("transparency")
        if isinstance(t, bytes):
            open(prefix + ".trns", "wb").write(t)
        elif t is not None:
            open(prefix + ".trns", "wb").write(bytes(255 if i != t else 0 for i in range(256)))
    open(prefix + ".rgba", "wb").write(im.convert("RGBA").tobytes())
)";

void PictureTools::SetUp() {
    std::string templ = (fs::temp_directory_path() / "paco-pictures-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    const std::string script = pillow_script_;
    write_file(path("pillow.py"), Bytes(script.begin(), script.end()));
}

void PictureTools::TearDown() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string PictureTools::text(const std::string &name) const {
    const Bytes b = read_file(path(name));
    return std::string(b.begin(), b.end());
}

bool PictureTools::under_ci() {
    const char *ci = getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

bool PictureTools::imagemagick_present() const {
    return run("convert -version", path("convert-version.txt")) &&
           text("convert-version.txt").find("Version: ImageMagick") != std::string::npos;
}

bool PictureTools::pillow_present() { return run(std::string(python) + " -c 'import PIL.Image'", "/dev/null"); }

void PictureTools::tool(const std::string &command) {
    const std::string log = path("tool.log");
    ASSERT_TRUE(run(command, log)) << command << "\n" << text("tool.log");
}

void PictureTools::pillow(const std::string &args) { tool(std::string(python) + " '" + path("pillow.py") + "' " + args); }
