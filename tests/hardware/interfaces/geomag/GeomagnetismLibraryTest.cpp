// The geomagnetic model against the values published with WMM2025, the calendar against Python's
// datetime, the geoid against the EGM96 grid read with Python, and the grid variation against
// GeographicLib's meridian convergence.
#include "hardware/interfaces/geomag/GeomagnetismLibrary.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A grid installed with the system, not one of the test's own files; the geoid test checks that it
// is there before loading it.
const char *const kGtx = "/usr/share/proj/egm96_15.gtx";

// The library allocates a model and its coefficient arrays, so they go back through the library's
// own function. unique_ptr does not call the deleter for null, so a null ModelPtr needs no care.
struct ModelDeleter {
    void operator()(MAG_MagneticModel *model) const { MAG_FreeMagneticModelMemory(model); }
};
using ModelPtr = std::unique_ptr<MAG_MagneticModel, ModelDeleter>;

// Reads a file expected to hold one model. A zero result gives a null ModelPtr, which the callers
// assert on; otherwise the ModelPtr takes over the model. The temporary path bytes live until the
// call returns.
ModelPtr ReadModel(const QString &path) {
    MAG_MagneticModel *models[1] = {nullptr};
    if (!MAG_robustReadMagModels(path.toLocal8Bit().constData(), models, 1))
        return nullptr;
    return ModelPtr(models[0]);
}

QString CofPath() {
    return PrismTest::SourcePath(QStringLiteral("/resources/WorldMagneticModel/WMM.COF"));
}

// The field at a place: the caller's sequence for one declination.
MAG_GeoMagneticElements FieldAt(MAG_MagneticModel *model, double year, double heightKm, double lat, double lon) {
    MAG_Ellipsoid ellipsoid;
    MAG_Geoid geoid;
    MAG_SetDefaults(&ellipsoid, &geoid);
    // A triangle of degrees 0 to nMax with orders 0 to n: degree 12 needs 13 * 14 / 2 = 91 terms.
    // The max keeps the count at 1 or more for a negative degree.
    const int nMax = std::max(model->nMax, 0);
    ModelPtr timed(MAG_AllocateModelMemory((nMax + 1) * (nMax + 2) / 2));
    MAG_CoordGeodetic geodetic;
    geodetic.phi = lat;
    geodetic.lambda = lon;
    // The height is given above the ellipsoid directly, so the geoid takes no part here; it is
    // filled only because the defaults come as a pair.
    geodetic.HeightAboveEllipsoid = heightKm;
    MAG_CoordSpherical spherical;
    MAG_GeodeticToSpherical(ellipsoid, geodetic, &spherical);
    MAG_Date date;
    date.DecimalYear = year;
    // The coefficients moved to the date go into a second model, so the one that was read can
    // serve every row of a table with different years.
    MAG_TimelyModifyMagneticModel(date, model, timed.get());
    MAG_GeoMagneticElements elements;
    EXPECT_EQ(MAG_Geomag(ellipsoid, spherical, geodetic, timed.get(), &elements), 1);
    // Must follow MAG_Geomag, since the grid variation starts from the declination it computes.
    MAG_CalculateGridVariation(geodetic, &elements);
    return elements;
}

// Trimming the whole text first keeps the final newline from adding an empty entry, and trimming
// each line removes a carriage return: "a\r\nb\n" gives two lines. Empty output gives one empty
// line, which the callers' size checks catch.
QList<QByteArray> Lines(const QByteArray &text) {
    QList<QByteArray> lines = text.trimmed().split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    return lines;
}

} // namespace

// The model is read once and checked at its header and at both ends of its coefficient arrays,
// then evaluated at each row of the table.
TEST(GeomagnetismLibrary, ShippedCoefficientsReproducePublishedTestValues) {
    ModelPtr model = ReadModel(CofPath());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->nMax, 12);
    EXPECT_EQ(model->nMaxSecVar, 12);
    EXPECT_DOUBLE_EQ(model->epoch, 2025.0);
    EXPECT_STREQ(model->ModelName, "WMM-2025");
    EXPECT_DOUBLE_EQ(model->CoefficientFileEndDate, 2030.0);
    // A term lies at n(n+1)/2 + m, so n 1 starts at index 1 and n 12, m 12 is 78 + 12 = 90, the
    // last of the 91.
    EXPECT_DOUBLE_EQ(model->Main_Field_Coeff_G[1], -29351.8);  // n 1, m 0
    EXPECT_DOUBLE_EQ(model->Main_Field_Coeff_H[2], 4545.4);    // n 1, m 1
    EXPECT_DOUBLE_EQ(model->Secular_Var_Coeff_H[90], -0.1);    // n 12, m 12

    QFile file(PrismTest::TestDataPath(QStringLiteral("/geomag/WMM2025TestValues.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    int rows = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> f = line.split(',');
        // Columns 0 to 3 are the inputs: year, height in km, latitude and longitude. Columns 4 to
        // 10 are the expected X, Y, Z, H, F, inclination and declination.
        ASSERT_EQ(f.size(), 11);
        double v[11];
        for (int i = 0; i < 11; ++i)
            v[i] = f[i].toDouble();
        SCOPED_TRACE(line.constData());
        const MAG_GeoMagneticElements e = FieldAt(model.get(), v[0], v[1], v[2], v[3]);
        EXPECT_NEAR(e.X, v[4], 0.1);
        EXPECT_NEAR(e.Y, v[5], 0.1);
        EXPECT_NEAR(e.Z, v[6], 0.1);
        EXPECT_NEAR(e.H, v[7], 0.1);
        EXPECT_NEAR(e.F, v[8], 0.1);
        EXPECT_NEAR(e.Incl, v[9], 0.01);
        EXPECT_NEAR(e.Decl, v[10], 0.01);
        // Beyond 55 degrees the grid variation is the declination less or plus the longitude.
        if (v[2] >= 55) {
            // The plain difference is expected, not folded into -180 to 180: declination 5 at
            // longitude 240 gives -235. Rows nearer the equator are not checked here; the UTM test
            // below covers those latitudes.
            EXPECT_DOUBLE_EQ(e.GV, e.Decl - v[3]);
        } else if (v[2] <= -55) {
            EXPECT_DOUBLE_EQ(e.GV, e.Decl + v[3]);
        }
        ++rows;
    }
    // Without this count a table that is empty or cut short would pass, as the loop would have
    // little or nothing to check.
    EXPECT_EQ(rows, 100);
}

TEST(GeomagnetismLibrary, ScaledRecursionMatchesDirectOneAndScipy) {
    // The high-degree recursion against the direct one, and both against scipy's associated
    // Legendre functions, Schmidt semi-normalised, at a few latitudes.
    const int nMax = 20;
    // 21 * 22 / 2 = 231 for degree 20.
    const int terms = (nMax + 1) * (nMax + 2) / 2;
    // Sines of latitude on both sides of the equator and on it. The last, 0.999, is about 87.4
    // degrees; the pole itself is left for the end, where the high-degree recursion refuses it.
    const double xs[] = {-0.93, -0.2, 0.0, 0.45, 0.999};
    // lpmv includes the factor (-1)^m, which the script multiplies away again before applying the
    // Schmidt factor. For n 1, m 1 at x 0, lpmv gives -1, the sign makes it 1 and the factor is
    // sqrt(2 * 0! / 2!) = 1. Running m inside n prints the terms in the order of the library's
    // index.
    QString script = QStringLiteral(
        "import sys, math\n"
        "from scipy.special import lpmv\n"
        "nmax=int(sys.argv[1])\n"
        "for x in map(float, sys.argv[2:]):\n"
        "  out=[]\n"
        "  for n in range(0,nmax+1):\n"
        "    for m in range(0,n+1):\n"
        "      p=lpmv(m,n,x)*(-1)**m\n"
        "      s=1.0 if m==0 else math.sqrt(2.0*math.factorial(n-m)/math.factorial(n+m))\n"
        "      out.append(repr(p*s))\n"
        "  print(' '.join(out))\n");
    QStringList arguments{QString::number(nMax)};
    // 17 significant digits bring a double back exactly, so Python works on the same x.
    for (double x : xs)
        arguments << QString::number(x, 'g', 17);
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, arguments)) << out.constData();
    const QList<QByteArray> lines = Lines(out);
    ASSERT_EQ(lines.size(), int(std::size(xs)));
    for (size_t k = 0; k < std::size(xs); ++k) {
        SCOPED_TRACE(xs[k]);
        std::vector<double> lowP(terms + 1), lowD(terms + 1), highP(terms + 1), highD(terms + 1);
        ASSERT_EQ(MAG_PcupLow(lowP.data(), lowD.data(), xs[k], nMax), 1);
        ASSERT_EQ(MAG_PcupHigh(highP.data(), highD.data(), xs[k], nMax), 1);
        const QList<QByteArray> reference = lines[int(k)].split(' ');
        ASSERT_EQ(reference.size(), terms);
        for (int i = 0; i < terms; ++i) {
            // scipy checks the direct recursion, and the direct one checks the high-degree one.
            // The script prints no derivatives, so those are compared only between the two
            // recursions, with a wider tolerance.
            EXPECT_NEAR(lowP[size_t(i)], reference[i].toDouble(), 1e-9) << "term " << i;
            EXPECT_NEAR(highP[size_t(i)], lowP[size_t(i)], 1e-9) << "term " << i;
            EXPECT_NEAR(highD[size_t(i)], lowD[size_t(i)], 1e-7) << "term " << i;
        }
    }
    std::vector<double> p(terms + 1), d(terms + 1);
    EXPECT_EQ(MAG_PcupHigh(p.data(), d.data(), 1.0, nMax), 0); // no derivative at the poles
}

// Valid dates are compared with Python's calendar; a missing month, a leap year and refused dates
// are then checked by hand.
TEST(GeomagnetismLibrary, DateToYearAgreesWithPythonCalendar) {
    struct Case { int year, month, day; };
    // The cases lie around the leap day and the ends of the year. 2000 and 2024 are leap years,
    // 1900 and 2100 are not: 1 March is day 60 in 1900 but day 61 in 2024.
    const Case cases[] = {{2024, 3, 1}, {2025, 3, 1}, {2000, 12, 31}, {1900, 3, 1}, {2023, 1, 1}, {2024, 12, 31}, {2100, 2, 28}};
    QStringList arguments;
    for (const Case &c : cases)
        arguments << QStringLiteral("%1-%2-%3").arg(c.year).arg(c.month).arg(c.day);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, datetime, calendar\n"
                                         "for a in sys.argv[1:]:\n"
                                         "  d=datetime.date(*map(int,a.split('-')))\n"
                                         "  n=366 if calendar.isleap(d.year) else 365\n"
                                         "  print(repr(d.year+(d.timetuple().tm_yday-1)/n))\n"),
                          &out, arguments))
        << out.constData();
    const QList<QByteArray> lines = Lines(out);
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        MAG_Date date{cases[i].year, cases[i].month, cases[i].day, 0.0};
        char error[255] = {};
        ASSERT_EQ(MAG_DateToYear(&date, error), 1);
        EXPECT_DOUBLE_EQ(date.DecimalYear, lines[int(i)].toDouble()) << arguments[int(i)].toStdString();
    }

    // With month 0 the year stands alone: the day, 17, is not used and the result is exactly 2026.
    // No message buffer is needed for a call that succeeds.
    MAG_Date plain{2026, 0, 17, 0.0};
    ASSERT_EQ(MAG_DateToYear(&plain, nullptr), 1);
    EXPECT_EQ(plain.DecimalYear, 2026.0);
    MAG_Date leapDay{2024, 3, 1, 0.0};
    MAG_DateToYear(&leapDay, nullptr);
    // 1 March 2024 is day 31 + 29 + 1 = 61, so 60 whole days of 366 have passed.
    EXPECT_DOUBLE_EQ(leapDay.DecimalYear, 2024 + 60.0 / 366);

    struct Bad { int year, month, day; const char *error; };
    // Month 0 is not among these because it is accepted above. The messages are compared whole,
    // line breaks included, so a change of wording in the library shows here.
    const Bad bad[] = {{2025, 13, 1, "\nError: The Month entered is invalid, valid months are '1 to 12'\n"},
                       {2025, -1, 1, "\nError: The Month entered is invalid, valid months are '1 to 12'\n"},
                       {2025, 2, 29, "\nError: The day entered is invalid\n"},
                       {1900, 2, 29, "\nError: The day entered is invalid\n"},
                       {2025, 4, 0, "\nError: The day entered is invalid\n"}};
    for (const Bad &b : bad) {
        // Starts at -1, which no valid date here gives, so a refused call that still wrote a year
        // would be noticed.
        MAG_Date date{b.year, b.month, b.day, -1.0};
        char error[255] = {};
        EXPECT_EQ(MAG_DateToYear(&date, error), 0);
        EXPECT_STREQ(error, b.error);
        EXPECT_EQ(date.DecimalYear, -1.0); // left unset
    }
}

TEST(GeomagnetismLibrary, GeoidHeightsFromTheEgm96Grid) {
    ASSERT_TRUE(QFile::exists(kGtx)) << "proj-data is not installed";
    // The test owns the grid and the geoid gets only the raw pointer, so the grid has to stay
    // alive for every lookup below.
    std::unique_ptr<float[]> grid(MAG_LoadGeoidGtx(kGtx));
    ASSERT_TRUE(grid);
    MAG_Ellipsoid ellipsoid;
    MAG_Geoid geoid;
    MAG_SetDefaults(&ellipsoid, &geoid);
    geoid.GeoidHeightBuffer = grid.get();

    // Not initialised: no height, and the conversion adds nothing.
    double height = 123;
    EXPECT_EQ(MAG_GetGeoidHeight(10, 10, &height, &geoid), 0);
    MAG_CoordGeodetic point;
    point.phi = 10;
    point.lambda = 10;
    point.HeightAboveGeoid = 1.5;
    MAG_ConvertGeoidToEllipsoidHeight(&point, &geoid);
    EXPECT_EQ(point.HeightAboveEllipsoid, 1.5);
    // The buffer was attached by hand, so the flag is set by hand too; from here on the lookups
    // use the grid.
    geoid.Geoid_Initialized = 1;

    // Nodes straight from the file and points between them interpolated by numpy.
    struct Where { double lat, lon; };
    // Longitudes come in both conventions, -180 to 180 and 0 to 360. 359.9 and -0.01 lie between
    // the last column and the first, where the columns must wrap, and the poles are on the edge
    // rows.
    const Where places[] = {{0, 0},        {90, 0},       {-90, 180},  {45.25, -73.5}, {-33.75, 151.25},
                            {12.3, 45.6},  {-61.07, 301.9}, {89.9, 359.9}, {-0.01, -0.01}, {52.52, 13.4},
                            {27.98, 86.92}, {-89.99, -179.99}};
    QStringList arguments{QString::fromLatin1(kGtx)};
    for (const Where &w : places)
        arguments << QString::number(w.lat, 'g', 17) << QString::number(w.lon, 'g', 17);
    QByteArray out;
    // The file has a 40-byte big-endian header, four doubles and two ints, then the heights as
    // floats, with the row number growing with latitude. Columns wrap by c%cols, while the lower
    // row is held at rows-2 so that r0+1 stays inside: a place on the last row has y = rows-1, so
    // fy is 1 and only that row counts.
    ASSERT_TRUE(RunPython(QStringLiteral(
                              "import sys, struct, numpy as np\n"
                              "data=open(sys.argv[1],'rb').read()\n"
                              "s,w,dlat,dlon,rows,cols=struct.unpack('>4d2i',data[:40])\n"
                              "g=np.array(struct.unpack('>%df'%(rows*cols),data[40:40+4*rows*cols]),dtype=np.float64).reshape(rows,cols)\n"
                              "def node(r,c): return g[r, c%cols]\n"
                              "a=list(map(float,sys.argv[2:]))\n"
                              "for lat,lon in zip(a[0::2],a[1::2]):\n"
                              "  lon=lon%360.0\n"
                              "  y=(lat-s)/dlat; x=(lon-w)/dlon\n"
                              "  r0=min(int(np.floor(y)),rows-2); c0=int(np.floor(x))\n"
                              "  fy=y-r0; fx=x-c0\n"
                              "  v=(1-fy)*((1-fx)*node(r0,c0)+fx*node(r0,c0+1))+fy*((1-fx)*node(r0+1,c0)+fx*node(r0+1,c0+1))\n"
                              "  print(repr(float(v)))\n"),
                          &out, arguments))
        << out.constData();
    const QList<QByteArray> lines = Lines(out);
    ASSERT_EQ(lines.size(), int(std::size(places)));
    for (size_t i = 0; i < std::size(places); ++i) {
        SCOPED_TRACE(testing::Message() << places[i].lat << ", " << places[i].lon);
        ASSERT_EQ(MAG_GetGeoidHeight(places[i].lat, places[i].lon, &height, &geoid), 1);
        EXPECT_NEAR(height, lines[int(i)].toDouble(), 1e-4);
    }

    // Out of range and non-finite positions give nothing.
    for (const Where &w : {Where{91, 0}, Where{0, 361}, Where{0, -181}, Where{std::nan(""), 0}, Where{0, INFINITY}})
        EXPECT_EQ(MAG_GetGeoidHeight(w.lat, w.lon, &height, &geoid), 0);

    // A latitude of -95 folds to 85 on the meridian 180 degrees away.
    double lat = 0, lon = 0;
    MAG_EquivalentLatLon(-95, 10, &lat, &lon);
    EXPECT_DOUBLE_EQ(lat, 85);
    EXPECT_DOUBLE_EQ(lon, 190);
    point.phi = -95;
    point.lambda = 10;
    point.HeightAboveGeoid = 2.0;
    ASSERT_EQ(MAG_ConvertGeoidToEllipsoidHeight(&point, &geoid), 1);
    ASSERT_EQ(MAG_GetGeoidHeight(85, 190, &height, &geoid), 1);
    // The grid's heights are in metres and the point's in kilometres, hence the division: 30 m
    // would add 0.03.
    EXPECT_DOUBLE_EQ(point.HeightAboveEllipsoid, 2.0 + height / 1000);
}

// Inside 55 degrees the grid variation is the declination less the UTM meridian convergence, which
// GeoConvert supplies. Beyond that the longitude takes its place, as the end of the test checks.
TEST(GeomagnetismLibrary, GridVariationUsesUtmConvergenceBetweenFiftyFiveDegrees) {
    struct Where { double lat, lon; };
    // Both hemispheres, both sides of Greenwich, a place near the date line and some just inside
    // the limit of 55 degrees.
    const Where places[] = {{45, 10}, {-33.9, 151.2}, {54.9, -3.1}, {-54.9, -67.0}, {0.5, 179.5},
                            {-45.0, 170.3}, {10, -1.0}, {37.5, -122.3}, {-20, 57.5}, {54.99, 8.99}};
    QString input;
    for (const Where &w : places)
        input += QStringLiteral("%1 %2\n").arg(w.lat, 0, 'g', 17).arg(w.lon, 0, 'g', 17);
    QProcess process;
    // With -c the tool prints the convergence and the scale for each input line; the first field
    // is the one used below.
    process.start(QStringLiteral("GeoConvert"), {QStringLiteral("-c"), QStringLiteral("-p"), QStringLiteral("9")});
    ASSERT_TRUE(process.waitForStarted(10000)) << "geographiclib-tools is not installed";
    process.write(input.toLatin1());
    // The tool reads until its input ends. Without this it would go on waiting and the wait below
    // would time out.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    const QList<QByteArray> lines = Lines(process.readAllStandardOutput());
    ASSERT_EQ(lines.size(), int(std::size(places)));
    for (size_t i = 0; i < std::size(places); ++i) {
        SCOPED_TRACE(testing::Message() << places[i].lat << ", " << places[i].lon);
        const double convergence = lines[int(i)].split(' ').value(0).toDouble();
        MAG_CoordGeodetic location;
        location.phi = places[i].lat;
        location.lambda = places[i].lon;
        MAG_GeoMagneticElements elements;
        elements.Decl = 7.25;
        ASSERT_EQ(MAG_CalculateGridVariation(location, &elements), 1);
        // At 45 N, 10 E the central meridian is 9 E and the convergence about 0.71, so the grid
        // variation is about 6.54.
        EXPECT_NEAR(elements.GV, 7.25 - convergence, 1e-6);
    }
    MAG_CoordGeodetic north;
    north.phi = 60;
    north.lambda = 20;
    MAG_GeoMagneticElements elements;
    elements.Decl = 3;
    MAG_CalculateGridVariation(north, &elements);
    // Beyond 55 degrees the sign of the longitude depends on the hemisphere: 3 - 20 = -17 in the
    // north, 3 + 20 = 23 in the south.
    EXPECT_DOUBLE_EQ(elements.GV, 3 - 20);
    north.phi = -60;
    MAG_CalculateGridVariation(north, &elements);
    EXPECT_DOUBLE_EQ(elements.GV, 3 + 20);
}

TEST(GeomagnetismLibrary, UncertaintyCapsDeclinationNearThePoles) {
    MAG_GeoMagneticElements u;
    MAG_WMMErrorCalc(20000, &u);
    // The constant part is 0.24 squared, 0.0576; the other part grows as the horizontal field
    // weakens. At 20000 it is 5432 / 20000 = 0.2716, which makes about 0.362 degrees in all.
    EXPECT_DOUBLE_EQ(u.Decl, std::sqrt(0.0576 + (5432.0 / 20000) * (5432.0 / 20000)));
    EXPECT_EQ(u.F, 152);
    EXPECT_EQ(u.H, 133);
    EXPECT_EQ(u.X, 138);
    EXPECT_EQ(u.Y, 89);
    EXPECT_EQ(u.Z, 165);
    EXPECT_DOUBLE_EQ(u.Incl, 0.22);
    // 5432 / 10 would be 543 degrees, so the result is held at 180. A horizontal field of 0, where
    // the quotient has no value, must give the same limit.
    MAG_WMMErrorCalc(10, &u);
    EXPECT_EQ(u.Decl, 180);
    MAG_WMMErrorCalc(0, &u);
    EXPECT_EQ(u.Decl, 180);
}

TEST(GeomagnetismLibrary, ReadersBoundWhatDamagedFilesAsk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes a file into the temporary directory and returns its path. The QFile is destroyed on
    // return, which flushes and closes it before a reader opens it.
    const auto write = [&dir](const QString &name, const QByteArray &text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    // A long name is cut to 31 characters; terms with m > n, n = 0 or n beyond the degree are
    // passed over; the file ends without a 9999 line.
    const QString plain = write(QStringLiteral("plain.cof"),
                                "2020.0 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 01/01/2020\n"
                                "  1  0  100.0   0.0   1.0   0.0\n"
                                "  1  1  200.0  50.0   2.0   3.0\n"
                                "  1  2  999.0 999.0 999.0 999.0\n"
                                "  0  0  999.0 999.0 999.0 999.0\n"
                                "  2  1   10.0  20.0   0.5   0.25\n");
    ModelPtr model = ReadModel(plain);
    ASSERT_TRUE(model);
    // The degree comes from the terms themselves: the last line, n 2, m 1, is the highest one
    // accepted.
    EXPECT_EQ(model->nMax, 2);
    EXPECT_EQ(std::strlen(model->ModelName), 31u);
    EXPECT_DOUBLE_EQ(model->Main_Field_Coeff_G[1], 100.0);
    EXPECT_DOUBLE_EQ(model->Main_Field_Coeff_H[2], 50.0);
    // n 2, m 1 is at 2 * 3 / 2 + 1 = 4.
    EXPECT_DOUBLE_EQ(model->Main_Field_Coeff_G[4], 10.0);
    EXPECT_DOUBLE_EQ(model->Secular_Var_Coeff_H[4], 0.25);
    EXPECT_EQ(model->Main_Field_Coeff_G[0], 0.0);
    // Put through the index formula, n 1, m 2 would give 1 + 2 = 3, which is the place of n 2, m
    // 0.
    EXPECT_EQ(model->Main_Field_Coeff_G[3], 0.0); // the m > n line did not land on n 2, m 0

    // A degree beyond what any model has is not allocated for.
    const QString huge = write(QStringLiteral("huge.cof"), "2020.0 X\n99998 0 1.0 0.0 0.0 0.0\n  1  0  5.0 0.0 0.0 0.0\n");
    // Degree 99998 would ask for 99999 * 100000 / 2 terms, about five thousand million. The
    // ordinary line after it still gives a model. Assigning to model frees the previous one.
    model = ReadModel(huge);
    ASSERT_TRUE(model);
    EXPECT_LE(model->nMax, MAG_MaxDegree);

    // Several models need the header format.
    MAG_MagneticModel *two[2] = {nullptr, nullptr};
    EXPECT_EQ(MAG_robustReadMagModels(plain.toLocal8Bit().constData(), two, 2), 0);
    EXPECT_EQ(MAG_robustReadMagModels(dir.filePath(QStringLiteral("missing.cof")).toLocal8Bit().constData(), two, 1), 0);

    // The header format: a '%' first line, degree, epoch, end year and coefficient rows.
    const QString shdf = write(QStringLiteral("model.shdf"),
                               "%SHDF 16695 Definitive Geomagnetic Reference Field Model Coefficient File\n"
                               "%ModelName: TEST-2020\n"
                               "%ModelStartYear: 2020.0\n"
                               "%ModelEndYear: 2025.0\n"
                               "%IntStaticDeg: 2\n"
                               "%IntSecVarDeg: 2\n"
                               "# a comment\n"
                               "\n"
                               "I,1,0,-29404.8,,5.7,\n"
                               "I,1,1,-1450.9,4652.5,7.4,-25.9\n"
                               "I,2,1,2990.9,-2991.6,-7.0,-30.2\n"
                               "I,3,1,1.0,1.0,1.0,1.0\n");
    model = ReadModel(shdf);
    ASSERT_TRUE(model);
    // The header gives degree 2, so the row with n 3 neither raises the degree nor is stored.
    EXPECT_EQ(model->nMax, 2);
    EXPECT_EQ(model->SecularVariationUsed, 1);
    EXPECT_DOUBLE_EQ(model->epoch, 2020.0);
    EXPECT_DOUBLE_EQ(model->CoefficientFileEndDate, 2025.0);
    EXPECT_STREQ(model->ModelName, "TEST-2020");
    EXPECT_DOUBLE_EQ(model->Main_Field_Coeff_G[1], -29404.8);
    // An order 0 row has no H value and leaves its field empty. The field must still count as a
    // column: were it skipped, 5.7 would move into the place of H and this check would fail.
    EXPECT_DOUBLE_EQ(model->Secular_Var_Coeff_G[1], 5.7);
    EXPECT_DOUBLE_EQ(model->Main_Field_Coeff_H[4], -2991.6);

    const QString orphan = write(QStringLiteral("orphan.shdf"), "%SHDF x\nI,1,0,1.0,,1.0,\n");
    MAG_MagneticModel *none[1] = {nullptr};
    // Here the coefficient row comes before any header has given a degree. The header-format
    // reader is called directly because its codes tell the two failures apart, -2 for this file
    // and -1 for a missing one, while the general reader returned 0 for its failures above.
    EXPECT_EQ(MAG_readMagneticModel_SHDF(orphan.toLocal8Bit().constData(), none, 1), -2);
    EXPECT_EQ(MAG_readMagneticModel_SHDF(dir.filePath(QStringLiteral("nothing")).toLocal8Bit().constData(), none, 1), -1);
}
