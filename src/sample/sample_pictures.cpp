/*
 * Draws the sample pictures pixel by pixel in 5-bit colour and lists the catalogue entries that
 * refer to them by index. A drawing starts from Blank, and later calls paint over earlier ones, so
 * the order of the calls is part of the picture. Nothing is read from outside and the stars come
 * from a generator with a fixed seed, so repeated builds give the same pixels. BuildSampleDisc
 * collects the drawings, and the order it pushes them in sets the indexes.
 */
#include "sample/sample_pictures.h"

#include <cmath>
#include <cstdlib>

namespace quillmar {

namespace {

// Packs red into bits 10 to 14, green into 5 to 9 and blue into 0 to 4, so Rgb(31, 0, 0) is
// 0x7C00. Nothing is masked: a channel above 31 would spill into its neighbour.
Color15 Rgb(int r, int g, int b) {
  return static_cast<Color15>((r << 10) | (g << 5) | b);
}

// A colour from hue (degrees), saturation and value (0 to 1), in 5-bit channels.
Color15 Hsv(double hue, double saturation, double value) {
  // Wraps the hue to one turn and splits it into a sector, 0 to 5, and the fraction f within it:
  // 90 degrees give 1.5, so sector 1 and f 0.5. Hues must not be negative, since fmod keeps the
  // sign and no case would match.
  hue = std::fmod(hue, 360.0) / 60.0;
  const int sector = static_cast<int>(hue);
  const double f = hue - sector;
  const double p = value * (1 - saturation);
  const double q = value * (1 - saturation * f);
  const double t = value * (1 - saturation * (1 - f));
  double r = value, g = t, b = p;
  // p is the lowest channel, q falls and t rises across a sector; sector 0 keeps the values set
  // above. Hue 90 at full saturation and value gives r 0.5, g 1 and b 0, which become 16, 31 and
  // 0.
  switch (sector) {
    case 1:
      r = q, g = value, b = p;
      break;
    case 2:
      r = p, g = value, b = t;
      break;
    case 3:
      r = p, g = q, b = value;
      break;
    case 4:
      r = t, g = p, b = value;
      break;
    case 5:
      r = value, g = p, b = q;
      break;
    default:
      break;
  }
  auto channel = [](double v) { return static_cast<int>(std::lround(v * 31)); };
  return Rgb(channel(r), channel(g), channel(b));
}

// Sizes are counted in cells of 16 pixels, so both sides are multiples of 16. StarrySky paints no
// background of its own and counts on a new bitmap being black.
TBitmap15 Blank(int cellsWide, int cellsHigh) {
  return TBitmap15(16 * cellsWide, 16 * cellsHigh);
}

// Sets every pixel for which colourAt gives a colour; colourAt(x, y, current) returns the new colour.
template <typename F>
void Paint(TBitmap15& picture, F colourAt) {
  for (int y = 0; y < picture.Height(); ++y) {
    Color15* row = picture.Row(y);
    for (int x = 0; x < picture.Width(); ++x) row[x] = colourAt(x, y, row[x]);
  }
}

// Adding 0.5 measures from the pixel's centre, so a circle centred on a whole number comes out
// symmetrical. A point exactly on the radius is inside.
bool InCircle(int x, int y, double cx, double cy, double radius) {
  const double dx = x + 0.5 - cx;
  const double dy = y + 0.5 - cy;
  return dx * dx + dy * dy <= radius * radius;
}

// Dividing each axis by its own radius turns the ellipse into a unit circle; neither radius may be
// 0.
bool InEllipse(int x, int y, double cx, double cy, double rx, double ry) {
  const double dx = (x + 0.5 - cx) / rx;
  const double dy = (y + 0.5 - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

// Hands back the old colour outside the circle. Only pixels of the picture are visited, so a
// circle that reaches past an edge is just cut off there.
void FillCircle(TBitmap15& picture, double cx, double cy, double radius, Color15 colour) {
  Paint(picture, [&](int x, int y, Color15 old) { return InCircle(x, y, cx, cy, radius) ? colour : old; });
}

void FillEllipse(TBitmap15& picture, double cx, double cy, double rx, double ry, Color15 colour) {
  Paint(picture, [&](int x, int y, Color15 old) { return InEllipse(x, y, cx, cy, rx, ry) ? colour : old; });
}

// Coloured cells in a checkerboard with empty (black) ones; every coloured cell has a hue of its own.
TBitmap15 Checkerboard() {
  TBitmap15 picture = Blank(8, 6);
  Paint(picture, [](int x, int y, Color15) -> Color15 {
    const int column = x / 16, row = y / 16;
    if ((column + row) % 2 != 0) return 0;
    // Cells 24 apart would share a hue (24 * 15 = 360), but they stand three rows apart in one
    // column, so one of the two is an empty cell and no hue repeats.
    const double hue = (row * 8 + column) * 15.0;
    const bool light = ((x / 4) + (y / 4)) % 2 == 0;
    return Hsv(hue, 0.8, light ? 1.0 : 0.55);
  });
  return picture;
}

TBitmap15 Gradient() {
  TBitmap15 picture = Blank(16, 8);
  // The picture is 256 by 128 pixels, so x / 8 and y / 4 both run from 0 to 31, the full range of
  // a channel; a larger size needs other divisors.
  Paint(picture, [](int x, int y, Color15) { return Rgb(x / 8, y / 4, 31 - x / 8); });
  return picture;
}

TBitmap15 Circles() {
  TBitmap15 picture = Blank(10, 10);
  Paint(picture, [](int x, int y, Color15) -> Color15 {
    const double distance = std::hypot(x + 0.5 - 80, y + 0.5 - 80);
    if (distance > 80) return 0;
    // Cutting the distance to a ring number first keeps each ring in one flat colour: distance 20
    // falls in ring 2 and gets hue 72. Ten rings of 36 degrees make one full turn.
    return Hsv(static_cast<int>(distance / 8) * 36.0, 0.9, 1.0);
  });
  return picture;
}

TBitmap15 Stripes() {
  TBitmap15 picture = Blank(12, 8);
  const Color15 colours[] = {Rgb(31, 8, 8),  Rgb(31, 24, 0), Rgb(8, 28, 8),
                             Rgb(0, 20, 31), Rgb(16, 8, 31), Rgb(31, 31, 31)};
  // x + y is the same along a diagonal, so the bands slant; the six colours repeat every 48
  // pixels.
  Paint(picture, [&](int x, int y, Color15) { return colours[(x + y) / 8 % 6]; });
  return picture;
}

TBitmap15 House() {
  TBitmap15 picture = Blank(12, 10);
  Paint(picture, [](int, int y, Color15) { return y < 112 ? Rgb(18, 26, 31) : Rgb(6, 20, 6); });
  FillCircle(picture, 164, 30, 16, Rgb(31, 28, 4));
  // Drawn before the roof, which then covers its lower part along the slope.
  picture.Fill(120, 30, 12, 30, Rgb(14, 14, 15));  // chimney
  Paint(picture, [](int x, int y, Color15 old) {
    // The roof is a triangle with its tip at (96, 24), growing by 60 pixels to either side over 48
    // rows; at y = 48 it reaches 30 either way. Multiplying both sides out avoids a division that
    // would round.
    return y >= 24 && y < 72 && std::abs(x - 96) * 48 <= (y - 24) * 60 ? Rgb(24, 6, 4) : old;
  });
  picture.Fill(48, 72, 96, 64, Rgb(28, 24, 18));  // walls
  picture.Fill(84, 100, 24, 36, Rgb(14, 8, 3));   // door
  picture.Fill(102, 118, 3, 3, Rgb(31, 28, 4));
  for (const int left : {58, 116}) {
    // Frame, pane and bars go on in this order: the pane leaves 2 pixels of the frame showing, and
    // the bars cross the pane.
    picture.Fill(left, 84, 22, 22, Rgb(8, 6, 4));
    picture.Fill(left + 2, 86, 18, 18, Rgb(24, 30, 31));
    picture.Fill(left + 10, 86, 2, 18, Rgb(8, 6, 4));
    picture.Fill(left + 2, 94, 18, 2, Rgb(8, 6, 4));
  }
  // Both sides of the test are doubled widths: at y = 136 the path reaches 12 pixels either side
  // of x = 96, just the width of the door, and it gains half a pixel a side with each row.
  Paint(picture, [](int x, int y, Color15 old) {
    // a path from the door, widening towards the viewer
    return y >= 136 && std::abs(2 * x - 192) <= 24 + (y - 136) ? Rgb(26, 20, 12) : old;
  });
  return picture;
}

// Larger than the pane on both sides: a frame at the edges, a crescent moon, stars and a mark at the centre.
TBitmap15 StarrySky() {
  TBitmap15 picture = Blank(24, 20);
  const int width = picture.Width(), height = picture.Height();
  picture.Fill(4, 4, width - 8, 4, Rgb(0, 20, 31));
  picture.Fill(4, height - 8, width - 8, 4, Rgb(0, 20, 31));
  picture.Fill(4, 4, 4, height - 8, Rgb(0, 20, 31));
  picture.Fill(width - 8, 4, 4, height - 8, Rgb(0, 20, 31));
  FillCircle(picture, 280, 96, 36, Rgb(30, 30, 20));
  // A black circle shifted right and up covers part of the lit one and leaves the crescent.
  FillCircle(picture, 296, 86, 32, 0);
  const Color15 starColours[] = {Rgb(31, 31, 31), Rgb(31, 31, 18), Rgb(20, 26, 31), Rgb(31, 22, 22)};
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t range) {
    // A linear congruential generator; unsigned arithmetic wraps, so the overflow is well defined.
    // The result comes from the upper 16 bits, as the low bits of such a generator repeat after
    // few steps.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  std::vector<bool> used(24 * 20, false);
  for (int placed = 0; placed < 48;) {
    // Columns 1 to 22 and rows 1 to 18 keep stars out of the outermost cells, where the frame is.
    // Each draw moves the generator on, so adding or reordering draws changes the stars that
    // follow.
    const int column = 1 + static_cast<int>(next(22)), row = 1 + static_cast<int>(next(18));
    const bool nearMoon = column >= 14 && column <= 20 && row >= 2 && row <= 9;
    const bool nearCentre = column >= 10 && column <= 13 && row >= 8 && row <= 11;
    // A refused cell isn't counted, so the loop goes on until 48 stars are placed. It can't run
    // out: 396 cells less 56 near the moon and 16 near the centre leave 324.
    if (nearMoon || nearCentre || used[row * 24 + column]) continue;
    used[row * 24 + column] = true;
    // The star's centre lies 4 to 11 pixels into its cell and its arms reach 2 further, so it
    // stays within the cell and can't touch a neighbour.
    const int x = column * 16 + 4 + static_cast<int>(next(8)), y = row * 16 + 4 + static_cast<int>(next(8));
    const Color15 colour = starColours[next(4)];
    picture.Fill(x - 2, y, 5, 1, colour);
    picture.Fill(x, y - 2, 1, 5, colour);
    ++placed;
  }
  picture.Fill(width / 2 - 8, height / 2 - 1, 16, 2, Rgb(31, 0, 0));
  picture.Fill(width / 2 - 1, height / 2 - 8, 2, 16, Rgb(31, 0, 0));
  return picture;
}

TBitmap15 Day() {
  TBitmap15 picture = Blank(8, 8);
  Paint(picture, [](int x, int y, Color15) {
    // The horizon is a hill, highest in the middle: y is 88 at x = 64 and 120 at x = 0. Night uses
    // the same curve, so the two pictures match side by side.
    return y >= 88 + (x - 64) * (x - 64) / 128 ? Rgb(8, 24, 6) : Rgb(14, 24, 31);
  });
  FillCircle(picture, 32, 30, 14, Rgb(31, 28, 6));
  FillEllipse(picture, 90, 40, 18, 8, Rgb(31, 31, 31));
  FillEllipse(picture, 104, 34, 12, 8, Rgb(31, 31, 31));
  return picture;
}

TBitmap15 Night() {
  TBitmap15 picture = Blank(8, 8);
  Paint(picture, [](int x, int y, Color15) {
    return y >= 88 + (x - 64) * (x - 64) / 128 ? Rgb(2, 8, 3) : Rgb(2, 3, 10);
  });
  FillCircle(picture, 96, 30, 14, Rgb(30, 30, 22));
  // This circle has the sky's colour and cuts the moon to a crescent; change the two colours
  // together.
  FillCircle(picture, 102, 26, 12, Rgb(2, 3, 10));
  for (const auto& [x, y] : {std::pair{20, 20}, {44, 12}, {60, 40}, {16, 56}, {120, 60}, {76, 20}}) {
    picture.Fill(x, y, 2, 2, Rgb(31, 31, 31));
  }
  return picture;
}

// A framed box: a border colour around an inner one, with a diagonal band.
TBitmap15 Box(int cells, Color15 border, Color15 inner, Color15 band) {
  TBitmap15 picture = Blank(cells, cells);
  const int size = 16 * cells;
  Paint(picture, [&](int x, int y, Color15) {
    // The border is tested first, so the band stops at it. Within a row the band is 11 pixels
    // wide, x - y from -5 to 5.
    if (x < 8 || y < 8 || x >= size - 8 || y >= size - 8) return border;
    return std::abs(x - y) < 6 ? band : inner;
  });
  return picture;
}

// A tower of bricks with battlements, windows and a flag, on black.
TBitmap15 Tower() {
  TBitmap15 picture = Blank(4, 16);
  Paint(picture, [](int x, int y, Color15) -> Color15 {
    // The top 24 rows hold a flagpole 2 pixels wide and, in the upper 12, the flag to its right.
    if (y < 24)
      return x >= 30 && x < 32 ? Rgb(20, 20, 20) : (x >= 32 && x < 50 && y < 12 ? Rgb(31, 4, 4) : 0);
    if (x < 8 || x >= 56) return 0;
    if (y < 40) return (x - 8) / 8 % 2 == 0 ? Rgb(20, 16, 12) : 0;  // battlements
    const int course = (y - 40) / 8;
    // A course is 8 rows high and its last row is mortar. Odd courses shift the upright joints by
    // 8 pixels: they fall at x % 16 == 15 in even courses and at 7 in odd ones.
    const bool mortar = (y - 40) % 8 == 7 || (x + (course % 2) * 8) % 16 == 15;
    return mortar ? Rgb(12, 10, 8) : Rgb(22 + course % 3, 16, 12);
  });
  for (const int top : {72, 136, 200}) {
    picture.Fill(24, top, 16, 24, Rgb(4, 4, 8));
    picture.Fill(26, top + 2, 12, 20, Rgb(31, 26, 10));
  }
  return picture;
}

// Every tile a hue of its own in 16 shades, so each tile needs all 16 colours of its own palette.
TBitmap15 TilePalettes() {
  TBitmap15 picture = Blank(16, 12);
  Paint(picture, [](int x, int y, Color15) {
    // Tiles are numbered 0 to 191 along the rows, which puts neighbouring hues 1.875 degrees apart
    // and the last at 358.125, short of a full turn.
    const int tile = (y / 16) * 16 + x / 16;
    const int shade = ((x % 16) + (y % 16)) / 2;  // 0 to 15
    // From shade 0 to 15 the saturation drops from 1 to 0.5 while the value climbs from 0.3 to 1.
    return Hsv(tile * (360.0 / 192), 1.0 - shade / 30.0, 0.3 + 0.7 * shade / 15.0);
  });
  return picture;
}

// The 32 levels of red, green, blue and grey.
TBitmap15 Ramps() {
  TBitmap15 picture = Blank(16, 4);
  Paint(picture, [](int x, int y, Color15) {
    // 256 pixels in columns of 8 give the levels 0 to 31; each ramp is one cell high.
    const int level = x / 8;
    switch (y / 16) {
      case 0:
        return Rgb(level, 0, 0);
      case 1:
        return Rgb(0, level, 0);
      case 2:
        return Rgb(0, 0, level);
      default:
        return Rgb(level, level, level);
    }
  });
  return picture;
}

TBitmap15 TinyStar() {
  TBitmap15 picture = Blank(1, 1);
  Paint(picture, [](int x, int y, Color15) {
    // The centre lies at 7.5, between pixels, so doubling keeps it whole: dx and dy are odd, 1 to
    // 15. A limit of 1 picks the middle two columns or rows, and the diamond spans pixels 4 to 11.
    const int dx = std::abs(2 * x - 15), dy = std::abs(2 * y - 15);  // twice the distance from the centre
    if (dx + dy <= 8 || (dx <= 1 && dy <= 15) || (dy <= 1 && dx <= 15)) return Rgb(31, 29, 8);
    return Rgb(3, 4, 14);
  });
  return picture;
}

TBitmap15 Elephant() {
  TBitmap15 picture = Blank(14, 10);
  Paint(picture, [](int, int y, Color15) { return y < 136 ? Rgb(20, 28, 18) : Rgb(18, 12, 6); });
  const Color15 grey = Rgb(16, 16, 18), dark = Rgb(11, 11, 13);
  for (const int left : {84, 108, 140, 164}) picture.Fill(left, 104, 16, 40, left % 2 == 0 ? grey : dark);
  FillEllipse(picture, 130, 88, 56, 34, grey);
  picture.Fill(184, 80, 10, 3, dark);  // tail
  FillCircle(picture, 66, 74, 28, grey);
  // Comes after the body and the head, so it lies over the place where they meet.
  FillEllipse(picture, 84, 70, 15, 22, dark);  // ear
  picture.Fill(40, 84, 14, 44, grey);          // trunk
  // Rounds off the trunk, whose middle is x = 47 and whose end is y = 128.
  FillCircle(picture, 47, 128, 7, grey);
  picture.Fill(56, 96, 12, 4, Rgb(31, 31, 29));  // tusk
  picture.Fill(56, 64, 4, 4, 0);                 // eye
  return picture;
}

}  // namespace

TSampleDisc BuildSampleDisc() {
  TSampleDisc disc;
  // The entries below use these numbers as indexes, and a picture inserted in the middle would
  // shift those after it; add new ones at the end.
  disc.Pictures.push_back(Checkerboard());                                           // 0
  disc.Pictures.push_back(Gradient());                                               // 1
  disc.Pictures.push_back(Circles());                                                // 2
  disc.Pictures.push_back(Stripes());                                                // 3
  disc.Pictures.push_back(House());                                                  // 4
  disc.Pictures.push_back(StarrySky());                                              // 5
  disc.Pictures.push_back(Day());                                                    // 6
  disc.Pictures.push_back(Night());                                                  // 7
  disc.Pictures.push_back(Box(6, Rgb(26, 4, 4), Rgb(31, 20, 18), Rgb(31, 31, 31)));  // 8
  disc.Pictures.push_back(Box(8, Rgb(2, 8, 24), Rgb(16, 24, 31), Rgb(31, 31, 10)));  // 9
  disc.Pictures.push_back(Tower());                                                  // 10
  disc.Pictures.push_back(TilePalettes());                                           // 11
  disc.Pictures.push_back(Ramps());                                                  // 12
  disc.Pictures.push_back(TinyStar());                                               // 13
  disc.Pictures.push_back(Elephant());                                               // 14
  // WriteSampleDisc writes the references of the third section in hexadecimal, so the palette
  // samples must keep that place. Picture 4 is named by two entries, which share one record.
  disc.Sections = {
      {"基本図形", {{"市松模様", {0}}, {"グラデーション", {1}}, {"同心円", {2}}, {"斜めの縞模様", {3}}}},
      {"風景",
       {{"小さな家", {4}},
        {"星空（画面より大きな絵）", {5}},
        {"昼と夜（同じ大きさの組）", {6, 7}},
        {"大小の箱（違う大きさの組）", {8, 9}},
        {"塔", {10}}}},
      {"色見本", {{"タイルごとのパレット", {11}}, {"32 段階の階調", {12}}, {"小さな星", {13}}}},
      {"ゾウさんの部屋", {{"ゾウ", {14}}, {"もう一度 小さな家", {4}}}},
  };
  return disc;
}

}  // namespace quillmar
