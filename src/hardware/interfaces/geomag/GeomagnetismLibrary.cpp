/*
 * Computes the Earth's magnetic field and its yearly change at a place and date from a
 * spherical-harmonic coefficient model. A model is read from a file, moved to the date by
 * MAG_TimelyModifyMagneticModel and evaluated by MAG_Geomag, which needs the position both as
 * geodetic and as spherical coordinates; grid variation and uncertainties are worked out from its
 * results. Coefficients and Legendre functions share one layout, with degree n and order m at
 * index n(n+1)/2 + m, so tables of equal degree can be walked together. Data travels in structures
 * the caller passes in, and no state is kept between calls.
 */
#include "hardware/interfaces/geomag/GeomagnetismLibrary.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
double Rad(double degrees) { return degrees * kPi / 180.0; }
double Deg(double radians) { return radians * 180.0 / kPi; }

// The leading integer of a line; false when the line does not start with one. Overflow saturates,
// so a row of nines reads as a very large degree.
bool LeadingInteger(const char *line, long *value) {
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A sign counts only when a digit follows it, so strtol is sure to find a number and a lone
    // "-" is not taken for zero.
    if (!std::isdigit(static_cast<unsigned char>(*p)) && !((*p == '-' || *p == '+') && std::isdigit(static_cast<unsigned char>(p[1]))))
        return false;
    errno = 0;
    *value = std::strtol(p, nullptr, 10);
    return true;
}

// Guards the coefficient arrays against degrees and orders read from a file. The arrays hold
// NumTerms + 1 values, so an index equal to NumTerms is still valid: with nMax 12 and 90 terms, n
// = m = 12 gives 78 + 12 = 90. The degree is checked first, which keeps the product small.
bool ValidTerm(const MAG_MagneticModel *model, int n, int m) {
    return n >= 1 && n <= model->nMax && m >= 0 && m <= n && n * (n + 1) / 2 + m < model->NumTerms + 1;
}

// strncpy writes no terminator when the source fills the field, so the last byte is set by hand
// and a longer name is cut.
void CopyName(char *target, const char *source) {
    std::strncpy(target, source, MAG_NameLength - 1);
    target[MAG_NameLength - 1] = '\0';
}

} // namespace

// Returns a model with zeroed coefficients that the caller must release with
// MAG_FreeMagneticModelMemory. Only NumTerms is set here; the degrees have to be filled in before
// the model is read into or evaluated.
MAG_MagneticModel *MAG_AllocateModelMemory(int NumTerms) {
    if (NumTerms < 0) {
        std::printf("\nError allocating in MAG_AllocateModelMemory.");
        return nullptr;
    }
    auto *model = new (std::nothrow) MAG_MagneticModel;
    if (!model) {
        std::printf("\nError allocating in MAG_AllocateModelMemory.");
        return nullptr;
    }
    // One more than NumTerms, because the highest term sits at index NumTerms and slot 0, for
    // degree 0, is kept though the sums start at degree 1.
    const size_t size = size_t(NumTerms) + 1;
    model->Main_Field_Coeff_G = new (std::nothrow) double[size]();
    model->Main_Field_Coeff_H = new (std::nothrow) double[size]();
    model->Secular_Var_Coeff_G = new (std::nothrow) double[size]();
    model->Secular_Var_Coeff_H = new (std::nothrow) double[size]();
    model->NumTerms = NumTerms;
    // All four pointers are assigned before any is tested, so after a partial failure the free
    // function meets only valid or null pointers, and deleting null does nothing.
    if (!model->Main_Field_Coeff_G || !model->Main_Field_Coeff_H || !model->Secular_Var_Coeff_G ||
        !model->Secular_Var_Coeff_H) {
        std::printf("\nError allocating in MAG_AllocateModelMemory.");
        MAG_FreeMagneticModelMemory(model);
        return nullptr;
    }
    return model;
}

// Accepts null and reports 1 for it too, so cleanup code need not test first.
int MAG_FreeMagneticModelMemory(MAG_MagneticModel *MagneticModel) {
    if (!MagneticModel)
        return 1;
    delete[] MagneticModel->Main_Field_Coeff_G;
    delete[] MagneticModel->Main_Field_Coeff_H;
    delete[] MagneticModel->Secular_Var_Coeff_G;
    delete[] MagneticModel->Secular_Var_Coeff_H;
    delete MagneticModel;
    return 1;
}

// Fills a model that is already allocated and has its nMax set, since both bound the terms
// accepted. Terms the file does not mention keep their earlier values, which are zero after
// MAG_AllocateModelMemory.
int MAG_readMagneticModel(const char *filename, MAG_MagneticModel *MagneticModel) {
    FILE *file = std::fopen(filename, "r");
    if (!file) {
        std::printf("\nError opening coefficient file");
        return 0;
    }
    char line[80];
    MagneticModel->Main_Field_Coeff_H[0] = 0.0;
    MagneticModel->Main_Field_Coeff_G[0] = 0.0;
    MagneticModel->Secular_Var_Coeff_H[0] = 0.0;
    MagneticModel->Secular_Var_Coeff_G[0] = 0.0;
    if (std::fgets(line, sizeof line, file)) {
        double epoch = 0.0;
        char name[MAG_NameLength] = {};
        // The epoch alone is enough; without a name on the line the model gets an empty one.
        if (std::sscanf(line, "%lf%31s", &epoch, name) >= 1)
            MagneticModel->epoch = epoch;
        CopyName(MagneticModel->ModelName, name);
    }
    while (std::fgets(line, sizeof line, file)) {
        // A row starting with four nines closes the table, and nothing after it is read.
        if (std::strncmp(line, "9999", 4) == 0)
            break;
        int n = 0, m = 0;
        double g = 0, h = 0, gd = 0, hd = 0;
        // All six numbers must be present; a shorter row is skipped rather than stored with zeros
        // in the gaps.
        if (std::sscanf(line, "%d%d%lf%lf%lf%lf", &n, &m, &g, &h, &gd, &hd) < 6)
            continue;
        if (!ValidTerm(MagneticModel, n, m))
            continue;
        const int index = n * (n + 1) / 2 + m;
        MagneticModel->Main_Field_Coeff_G[index] = g;
        MagneticModel->Main_Field_Coeff_H[index] = h;
        MagneticModel->Secular_Var_Coeff_G[index] = gd;
        MagneticModel->Secular_Var_Coeff_H[index] = hd;
    }
    std::fclose(file);
    return 1;
}

// Looks at the first character to choose the reader: "%" means the SHDF form, anything else the
// plain table. The plain table is read twice, first to find the highest degree and so the memory
// needed, then by MAG_readMagneticModel for the values. Returns 1 on success and 0 on failure.
int MAG_robustReadMagModels(const char *filename, MAG_MagneticModel **models, int array_size) {
    FILE *file = std::fopen(filename, "r");
    if (!file)
        return 0;
    char line[1024];
    if (!std::fgets(line, sizeof line, file)) {
        std::fclose(file);
        return 0;
    }
    if (line[0] == '%') {
        std::fclose(file);
        return MAG_readMagneticModel_SHDF(filename, models, array_size) > 0 ? 1 : 0;
    }
    // The plain table yields exactly one model, so a caller asking for another number is turned
    // away.
    if (array_size != 1) {
        std::fclose(file);
        return 0;
    }
    int nMax = 0;
    long n = 0;
    // The header line was already taken by the fgets above, so its epoch, such as 2020, is not
    // mistaken for a degree.
    while (std::fgets(line, sizeof line, file)) {
        // The closing row of nines saturates in strtol and lands above this limit whatever the
        // width of long.
        if (!LeadingInteger(line, &n) || n >= 99999)
            break;
        if (n >= 1 && n > nMax && n <= MAG_MaxDegree)
            nMax = int(n);
    }
    std::fclose(file);
    // Index of the last term, n = m = nMax: degree 12 gives 78 + 12 = 90.
    const int terms = nMax * (nMax + 1) / 2 + nMax;
    models[0] = MAG_AllocateModelMemory(terms);
    if (!models[0])
        return 0;
    // Must be set before the second pass, because ValidTerm rejects every term above nMax.
    models[0]->nMax = nMax;
    models[0]->nMaxSecVar = nMax;
    if (!MAG_readMagneticModel(filename, models[0])) {
        MAG_FreeMagneticModelMemory(models[0]);
        models[0] = nullptr;
        return 0;
    }
    // No end date is read from the plain table, so the model is taken to last five years: epoch
    // 2020 ends at 2025.
    models[0]->CoefficientFileEndDate = models[0]->epoch + 5;
    return 1;
}

// Strips line ends as well as blanks, so a line holding only a newline becomes empty and header
// values carry no trailing newline.
void MAG_Trim(char *str) {
    size_t length = std::strlen(str);
    while (length > 0 && std::isspace(static_cast<unsigned char>(str[length - 1])))
        str[--length] = '\0';
}

// The indexes follow the keys array in MAG_readMagneticModel_SHDF: 1 is ModelName, 5
// ModelStartYear, 6 ModelEndYear, 8 IntStaticDeg and 9 IntSecVarDeg. Reordering that array means
// changing these numbers. A key that was absent leaves an empty string, which atof and atoi turn
// into 0.
int MAG_AssignHeaderValues(MAG_MagneticModel *model, char values[][MAG_NameLength]) {
    CopyName(model->ModelName, values[1]);
    model->epoch = std::atof(values[5]);
    model->nMax = std::atoi(values[8]);
    model->nMaxSecVar = std::atoi(values[9]);
    model->SecularVariationUsed = model->nMaxSecVar > 0 ? 1 : 0;
    model->CoefficientFileEndDate = std::atof(values[6]);
    return 1;
}

// Reads one or more models, each a block of "%" header lines followed by comma-separated
// coefficients. Memory is allocated when the degree is met, and the header values are applied only
// once the block has ended. Returns the number of models, -1 when the file does not open, -2 for a
// coefficient line before any degree, 0 when memory runs out and array_size + 1 when there are too
// many models.
int MAG_readMagneticModel_SHDF(const char *filename, MAG_MagneticModel **models, int array_size) {
    static const char *const keys[] = {"SHDF ",          "ModelName: ",   "Publisher: ",     "ReleaseDate: ",
                                       "DataCutOff: ",   "ModelStartYear: ", "ModelEndYear: ", "Epoch: ",
                                       "IntStaticDeg: ", "IntSecVarDeg: ", "ExtStaticDeg: ",  "ExtSecVarDeg: ",
                                       "GeoMagRefRad: ", "Normalization: ", "SpatBasFunc: "};
    constexpr int keyCount = int(sizeof keys / sizeof keys[0]);
    FILE *file = std::fopen(filename, "r");
    if (!file) {
        std::printf("File open error");
        return -1;
    }
    char values[keyCount][MAG_NameLength] = {};
    char line[1024];
    int modelCount = 0;    // models begun
    bool inCoefficients = false;
    MAG_MagneticModel *current = nullptr;
    const auto finishModel = [&]() {
        if (current) {
            const int terms = current->NumTerms;
            MAG_AssignHeaderValues(current, values);
            // The header's degree must not exceed what was allocated for.
            current->nMax = std::clamp(current->nMax, 0, MAG_MaxDegree);
            // The memory was sized by the first usable degree, and a later header line may name a
            // larger one. With room for 90 terms, degree 13 would need 91 + 13 = 104, so it falls
            // back to 12.
            while (current->nMax > 0 && current->nMax * (current->nMax + 1) / 2 + current->nMax > terms)
                --current->nMax;
            // The Legendre tables are built up to nMax only, so the rate sum must not run past it.
            current->nMaxSecVar = std::min(current->nMaxSecVar, current->nMax);
        }
    };
    int result = 0;
    while (std::fgets(line, sizeof line, file)) {
        MAG_Trim(line);
        if (line[0] == '\0' || line[0] == '#')
            continue;
        if (line[0] == '%') {
            // A header line after coefficients starts the next model. The finished one takes its
            // values first, and only then are they cleared, so nothing from one header leaks into
            // the next.
            if (inCoefficients) {
                finishModel();
                current = nullptr;
                inCoefficients = false;
                std::memset(values, 0, sizeof values);
                if (modelCount >= array_size) {
                    std::fprintf(stderr, "Header limit exceeded - too many models in model file. (%d)\n", modelCount + 1);
                    std::fclose(file);
                    return array_size + 1;
                }
            }
            const char *text = line + 1;
            for (int k = 0; k < keyCount; ++k) {
                // The keys end in a blank and the line has been trimmed, so a key without a value
                // does not match and its entry stays empty.
                const size_t keyLength = std::strlen(keys[k]);
                if (std::strncmp(text, keys[k], keyLength) != 0)
                    continue;
                CopyName(values[k], text + keyLength);
                // Either the internal or the external static degree may open a model, whichever
                // comes first; once there is a current model, further degree lines only record
                // their value.
                if ((k == 8 || k == 10) && !current) {
                    const int degree = std::atoi(values[k]);
                    if (degree > 0 && degree <= MAG_MaxDegree) {
                        if (modelCount >= array_size) {
                            std::fprintf(stderr, "Header limit exceeded - too many models in model file. (%d)\n",
                                         modelCount + 1);
                            std::fclose(file);
                            return array_size + 1;
                        }
                        current = MAG_AllocateModelMemory(degree * (degree + 1) / 2 + degree);
                        if (!current) {
                            std::fclose(file);
                            return 0;
                        }
                        current->nMax = degree;
                        models[modelCount++] = current;
                    }
                }
                break;
            }
            continue;
        }
        // A coefficient line.
        if (!current) {
            std::printf("Degree not found in model. Memory cannot be allocated.\n");
            std::fclose(file);
            return -2;
        }
        // Remembered so that the next "%" line is taken as a new header instead of a continuation
        // of this one.
        inCoefficients = true;
        char kind = 0;
        int n = 0, m = 0;
        double g = 0, h = 0, gd = 0, hd = 0;
        bool parsed = false;
        // The order is read first because it decides the layout: order 0 has no h terms and leaves
        // those fields empty. "I,1,0,-29000,,10," must yield five items, giving g = -29000 and gd
        // = 10, while a row with m above 0 must yield seven.
        if (std::sscanf(line, "%c,%d,%d", &kind, &n, &m) == 3) {
            if (m == 0)
                parsed = std::sscanf(line, "%c,%d,%d,%lf,,%lf,", &kind, &n, &m, &g, &gd) == 5;
            else
                parsed = std::sscanf(line, "%c,%d,%d,%lf,%lf,%lf,%lf", &kind, &n, &m, &g, &h, &gd, &hd) == 7;
        }
        if (!parsed || !ValidTerm(current, n, m))
            continue;
        const int index = n * (n + 1) / 2 + m;
        current->Main_Field_Coeff_G[index] = g;
        current->Main_Field_Coeff_H[index] = h;
        current->Secular_Var_Coeff_G[index] = gd;
        current->Secular_Var_Coeff_H[index] = hd;
    }
    std::fclose(file);
    // No header line follows the last block, so its values are applied here.
    finishModel();
    result = modelCount;
    // Every model gets the end date of the last one. With no models the loop body does not run, so
    // index -1 is not touched.
    for (int i = 0; i < modelCount; ++i)
        models[i]->CoefficientFileEndDate = models[modelCount - 1]->CoefficientFileEndDate;
    return result;
}

// Fills in the ellipsoid and the shape of the geoid grid, with lengths in kilometres; heights and
// radii used with this ellipsoid must be in kilometres too.
int MAG_SetDefaults(MAG_Ellipsoid *Ellip, MAG_Geoid *Geoid) {
    Ellip->a = 6378.137;
    Ellip->b = 6356.7523142;
    Ellip->fla = 1 / 298.257223563;
    Ellip->eps = std::sqrt(1 - (Ellip->b * Ellip->b) / (Ellip->a * Ellip->a));
    Ellip->epssq = Ellip->eps * Ellip->eps;
    // The reference radius of the harmonic expansion, used only in the ratio re / r and separate
    // from the ellipsoid's axes.
    Ellip->re = 6371.2;
    // Four posts per degree, both ends included: 360 * 4 + 1 columns and 180 * 4 + 1 rows, the
    // same shape that MAG_LoadGeoidGtx returns.
    Geoid->NumbGeoidCols = 1441;
    Geoid->NumbGeoidRows = 721;
    Geoid->NumbHeaderItems = 6;
    Geoid->ScaleFactor = 4;
    Geoid->NumbGeoidElevs = 1441 * 721;
    // The height buffer is not set here. The caller attaches a grid and then raises this flag;
    // until then MAG_GetGeoidHeight fails.
    Geoid->Geoid_Initialized = 0;
    Geoid->UseGeoid = 1;
    return 1;
}

void MAG_EquivalentLatLon(double lat, double lon, double *repairedLat, double *repairedLon) {
    double colat = std::fabs(90 - lat);
    while (colat > 360)
        colat -= 360;
    if (colat > 180) {
        colat -= 180;
        lon += 180;
    }
    *repairedLat = 90 - colat;
    if (lon > 360)
        lon -= 360;
    if (lon < -180)
        lon += 360;
    *repairedLon = lon;
}

// Interpolates bilinearly between the four posts around the position. Rows run from the north pole
// southwards and columns from longitude 0 eastwards. On failure DeltaHeight is left as it was.
int MAG_GetGeoidHeight(double Latitude, double Longitude, double *DeltaHeight, MAG_Geoid *Geoid) {
    if (!Geoid->Geoid_Initialized || !Geoid->GeoidHeightBuffer) {
        std::printf("\nError initializing Geoid.");
        return 0;
    }
    // Values that are not finite must go before the conversion to int below, which is undefined
    // for them.
    if (!std::isfinite(Latitude) || !std::isfinite(Longitude) || Latitude < -90 || Latitude > 90 ||
        Longitude < -180 || Longitude > 360) {
        std::printf("\nError: Latitude OR Longitude out of range in MAG_GetGeoidHeight");
        return 0;
    }
    // Longitude -0.25 becomes 359.75 and thus column 1439, since the grid has no negative
    // longitudes.
    const double offsetX = (Longitude < 0 ? Longitude + 360 : Longitude) * Geoid->ScaleFactor;
    const double offsetY = (90 - Latitude) * Geoid->ScaleFactor;
    int postX = int(std::floor(offsetX));
    // On the last column or row the cell is moved back by one so that its far neighbour exists.
    // Longitude 360 gives offset 1440, postX 1439 and dx 1, which lands exactly on the last post;
    // latitude -90 works the same way.
    if (postX + 1 >= Geoid->NumbGeoidCols)
        postX = Geoid->NumbGeoidCols - 2;
    int postY = int(std::floor(offsetY));
    if (postY + 1 >= Geoid->NumbGeoidRows)
        postY = Geoid->NumbGeoidRows - 2;
    const int cols = Geoid->NumbGeoidCols;
    const float *h = Geoid->GeoidHeightBuffer;
    const double nw = h[postY * cols + postX], ne = h[postY * cols + postX + 1];
    const double sw = h[(postY + 1) * cols + postX], se = h[(postY + 1) * cols + postX + 1];
    const double dx = offsetX - postX, dy = offsetY - postY;
    // First along the northern and southern edges of the cell, then between the two results.
    const double upper = nw + dx * (ne - nw);
    const double lower = sw + dx * (se - sw);
    *DeltaHeight = upper + dy * (lower - upper);
    return 1;
}

// The ellipsoid height is set even when the lookup fails, using zero undulation; the return value
// tells the caller which case it was.
int MAG_ConvertGeoidToEllipsoidHeight(MAG_CoordGeodetic *CoordGeodetic, MAG_Geoid *Geoid) {
    if (!Geoid->UseGeoid) {
        CoordGeodetic->HeightAboveEllipsoid = CoordGeodetic->HeightAboveGeoid;
        return 1;
    }
    double lat = 0, lon = 0, delta = 0;
    MAG_EquivalentLatLon(CoordGeodetic->phi, CoordGeodetic->lambda, &lat, &lon);
    // Without a geoid there is no undulation to add.
    const int ok = MAG_GetGeoidHeight(lat, lon, &delta, Geoid);
    if (!ok)
        delta = 0;
    // The grid is in metres and the heights are in kilometres.
    CoordGeodetic->HeightAboveEllipsoid = CoordGeodetic->HeightAboveGeoid + delta / 1000;
    return ok;
}

// Turns a calendar date into a year with a fraction, the form MAG_TimelyModifyMagneticModel needs.
// Error may be null; when given, it must have room for the longest message copied here.
// DecimalYear is untouched on failure.
int MAG_DateToYear(MAG_Date *CalendarDate, char *Error) {
    // Month 0 stands for a date given by its year alone; the day is then ignored.
    if (CalendarDate->Month == 0) {
        CalendarDate->DecimalYear = CalendarDate->Year;
        return 1;
    }
    const int year = CalendarDate->Year;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Slot 0 is a filler so that months 1 to 12 index the table directly.
    int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (leap)
        days[2] = 29;
    // Has to come before the day check, which uses the month as an index.
    if (CalendarDate->Month < 1 || CalendarDate->Month > 12) {
        if (Error)
            std::strcpy(Error, "\nError: The Month entered is invalid, valid months are '1 to 12'\n");
        return 0;
    }
    if (CalendarDate->Day < 1 || CalendarDate->Day > days[CalendarDate->Month]) {
        std::printf("\nThe number of days in month %d is %d\n", CalendarDate->Month, days[CalendarDate->Month]);
        if (Error)
            std::strcpy(Error, "\nError: The day entered is invalid\n");
        return 0;
    }
    int dayOfYear = CalendarDate->Day;
    for (int month = 1; month < CalendarDate->Month; ++month)
        dayOfYear += days[month];
    // The first of January is fraction 0, hence the minus one. 1 July 2023 is day 182, so the
    // result is 2023 + 181 / 365, about 2023.496.
    CalendarDate->DecimalYear = year + (dayOfYear - 1) / (leap ? 366.0 : 365.0);
    return 1;
}

// Converts geodetic latitude and height to geocentric latitude and radius by way of a point in the
// meridian plane. Longitude is the same in both systems.
void MAG_GeodeticToSpherical(MAG_Ellipsoid Ellip, MAG_CoordGeodetic CoordGeodetic, MAG_CoordSpherical *CoordSpherical) {
    const double cosLat = std::cos(Rad(CoordGeodetic.phi));
    const double sinLat = std::sin(Rad(CoordGeodetic.phi));
    // Radius of curvature in the prime vertical: a at the equator and longer towards the poles.
    const double rc = Ellip.a / std::sqrt(1.0 - Ellip.epssq * sinLat * sinLat);
    const double xp = (rc + CoordGeodetic.HeightAboveEllipsoid) * cosLat;
    // The factor 1 - epssq accounts for the flattening. At the pole with height 0 this gives b,
    // about 6356.752 km, while at the equator xp gives a.
    const double zp = (rc * (1.0 - Ellip.epssq) + CoordGeodetic.HeightAboveEllipsoid) * sinLat;
    CoordSpherical->r = std::sqrt(xp * xp + zp * zp);
    CoordSpherical->phig = Deg(std::asin(zp / CoordSpherical->r));
    CoordSpherical->lambda = CoordGeodetic.lambda;
}

// Writes a copy of the model moved to the user's date; the source is not changed, so one loaded
// model can serve many dates. The target must be allocated for at least as many terms. DecimalYear
// has to be set already, for example by MAG_DateToYear.
int MAG_TimelyModifyMagneticModel(MAG_Date UserDate, MAG_MagneticModel *MagneticModel,
                                  MAG_MagneticModel *TimedMagneticModel) {
    TimedMagneticModel->EditionDate = MagneticModel->EditionDate;
    TimedMagneticModel->epoch = MagneticModel->epoch;
    TimedMagneticModel->nMax = MagneticModel->nMax;
    TimedMagneticModel->nMaxSecVar = MagneticModel->nMaxSecVar;
    TimedMagneticModel->SecularVariationUsed = MagneticModel->SecularVariationUsed;
    TimedMagneticModel->CoefficientFileEndDate = MagneticModel->CoefficientFileEndDate;
    CopyName(TimedMagneticModel->ModelName, MagneticModel->ModelName);
    // Checks both arrays before the loop indexes them. On failure the header fields have been
    // copied but no coefficient has.
    const int terms = MagneticModel->nMax * (MagneticModel->nMax + 1) / 2 + MagneticModel->nMax;
    if (terms > TimedMagneticModel->NumTerms || terms > MagneticModel->NumTerms)
        return 0;
    // Years since the epoch, negative for earlier dates. With dt = 2.5, a g of -29000 changing by
    // 10 a year becomes -28975.
    const double dt = UserDate.DecimalYear - MagneticModel->epoch;
    for (int n = 1; n <= MagneticModel->nMax; ++n) {
        for (int m = 0; m <= n; ++m) {
            const int index = n * (n + 1) / 2 + m;
            const double *g = MagneticModel->Main_Field_Coeff_G, *h = MagneticModel->Main_Field_Coeff_H;
            const double *gd = MagneticModel->Secular_Var_Coeff_G, *hd = MagneticModel->Secular_Var_Coeff_H;
            if (n <= MagneticModel->nMaxSecVar) {
                TimedMagneticModel->Main_Field_Coeff_G[index] = g[index] + dt * gd[index];
                TimedMagneticModel->Main_Field_Coeff_H[index] = h[index] + dt * hd[index];
                TimedMagneticModel->Secular_Var_Coeff_G[index] = gd[index];
                TimedMagneticModel->Secular_Var_Coeff_H[index] = hd[index];
            } else {
                // Above nMaxSecVar the main field is taken as constant. The rates are not copied,
                // and MAG_SecVarSummation does not read them since it stops at nMaxSecVar.
                TimedMagneticModel->Main_Field_Coeff_G[index] = g[index];
                TimedMagneticModel->Main_Field_Coeff_H[index] = h[index];
            }
        }
    }
    return 1;
}

MAG_LegendreFunction *MAG_AllocateLegendreFunctionMemory(int NumTerms) {
    auto *legendre = new (std::nothrow) MAG_LegendreFunction;
    if (legendre) {
        legendre->Pcup = new (std::nothrow) double[size_t(NumTerms) + 1]();
        legendre->dPcup = new (std::nothrow) double[size_t(NumTerms) + 1]();
    }
    // Handles failure of the structure and of either array in one place; the free function accepts
    // null and partly filled structures.
    if (!legendre || !legendre->Pcup || !legendre->dPcup) {
        std::printf("\nError allocating in MAG_LegendreFunctionMemory.");
        MAG_FreeLegendreMemory(legendre);
        return nullptr;
    }
    return legendre;
}

int MAG_FreeLegendreMemory(MAG_LegendreFunction *LegendreFunction) {
    if (!LegendreFunction)
        return 1;
    delete[] LegendreFunction->Pcup;
    delete[] LegendreFunction->dPcup;
    delete LegendreFunction;
    return 1;
}

// Needs one entry per degree or order from 0 to nMax, not one per term, so it takes the degree
// where the Legendre allocation takes a term count.
MAG_SphericalHarmonicVariables *MAG_AllocateSphVarMemory(int nMax) {
    auto *vars = new (std::nothrow) MAG_SphericalHarmonicVariables;
    if (!vars)
        return nullptr;
    vars->RelativeRadiusPower = new (std::nothrow) double[size_t(nMax) + 1]();
    vars->cos_mlambda = new (std::nothrow) double[size_t(nMax) + 1]();
    vars->sin_mlambda = new (std::nothrow) double[size_t(nMax) + 1]();
    if (!vars->RelativeRadiusPower || !vars->cos_mlambda || !vars->sin_mlambda) {
        MAG_FreeSphVarMemory(vars);
        return nullptr;
    }
    return vars;
}

int MAG_FreeSphVarMemory(MAG_SphericalHarmonicVariables *SphVar) {
    if (!SphVar)
        return 1;
    delete[] SphVar->RelativeRadiusPower;
    delete[] SphVar->cos_mlambda;
    delete[] SphVar->sin_mlambda;
    delete SphVar;
    return 1;
}

// Prepares the factors that depend on radius and longitude alone, so the sums need no further
// powers or trigonometric calls. The arrays must come from MAG_AllocateSphVarMemory with at least
// this nMax.
int MAG_ComputeSphericalHarmonicVariables(MAG_Ellipsoid Ellip, MAG_CoordSpherical CoordSpherical, int nMax,
                                          MAG_SphericalHarmonicVariables *SphVariables) {
    const double cosLambda = std::cos(Rad(CoordSpherical.lambda));
    const double sinLambda = std::sin(Rad(CoordSpherical.lambda));
    // (re / r)^(n + 2) by repeated multiplication.
    SphVariables->RelativeRadiusPower[0] = (Ellip.re / CoordSpherical.r) * (Ellip.re / CoordSpherical.r);
    for (int n = 1; n <= nMax; ++n)
        SphVariables->RelativeRadiusPower[n] = SphVariables->RelativeRadiusPower[n - 1] * (Ellip.re / CoordSpherical.r);
    // cos(m lambda) and sin(m lambda) from the angle-sum identities.
    SphVariables->cos_mlambda[0] = 1.0;
    SphVariables->sin_mlambda[0] = 0.0;
    // With nMax 0 the arrays have a single entry, so slot 1 does not exist.
    if (nMax >= 1) {
        SphVariables->cos_mlambda[1] = cosLambda;
        SphVariables->sin_mlambda[1] = sinLambda;
    }
    for (int m = 2; m <= nMax; ++m) {
        SphVariables->cos_mlambda[m] =
            SphVariables->cos_mlambda[m - 1] * cosLambda - SphVariables->sin_mlambda[m - 1] * sinLambda;
        SphVariables->sin_mlambda[m] =
            SphVariables->cos_mlambda[m - 1] * sinLambda + SphVariables->sin_mlambda[m - 1] * cosLambda;
    }
    return 1;
}

// Computes the functions for x, the sine of the geocentric latitude, by recursion over the degree,
// then scales them. Nothing is divided by the cosine of the latitude, so this version also works
// at the poles. Both output arrays need (nMax + 1)(nMax + 2) / 2 entries.
int MAG_PcupLow(double *Pcup, double *dPcup, double x, int nMax) {
    const int terms = (nMax + 1) * (nMax + 2) / 2;
    std::vector<double> schmidt;
    try {
        schmidt.assign(size_t(terms) + 1, 0.0);
    } catch (const std::bad_alloc &) {
        std::printf("\nError allocating in MAG_PcupLow");
        return 0;
    }
    // Cosine of the latitude; the product form loses less precision near the poles than 1 - x * x.
    const double z = std::sqrt((1.0 - x) * (1.0 + x));
    Pcup[0] = 1.0;
    dPcup[0] = 0.0;
    // Unnormalised functions and their derivatives with respect to the colatitude.
    for (int n = 1; n <= nMax; ++n) {
        for (int m = 0; m <= n; ++m) {
            const int index = n * (n + 1) / 2 + m;
            if (n == m) {
                // Diagonal terms come from the previous diagonal: n = m = 2 at index 5 builds on n
                // = m = 1 at index 2.
                const int previous = (n - 1) * n / 2 + m - 1;
                Pcup[index] = z * Pcup[previous];
                dPcup[index] = z * dPcup[previous] + x * Pcup[previous];
            } else if (n == 1 && m == 0) {
                Pcup[index] = x * Pcup[0];
                dPcup[index] = x * dPcup[0] - z * Pcup[0];
            } else {
                const int below = (n - 1) * n / 2 + m;
                // Here m is n - 1, and degree n - 2 has no such order, so the two-step recursion
                // would read another term's slot.
                if (m > n - 2) {
                    Pcup[index] = x * Pcup[below];
                    dPcup[index] = x * dPcup[below] - z * Pcup[below];
                } else {
                    const int twoBelow = (n - 2) * (n - 1) / 2 + m;
                    // For n = 2, m = 0 this is 1 / 3, so the function is x * x - 1 / 3; the factor
                    // 3 / 2 applied below turns it into the usual (3 x * x - 1) / 2.
                    const double k = double((n - 1) * (n - 1) - m * m) / double((2 * n - 1) * (2 * n - 3));
                    Pcup[index] = x * Pcup[below] - k * Pcup[twoBelow];
                    dPcup[index] = x * dPcup[below] - z * Pcup[below] - k * dPcup[twoBelow];
                }
            }
        }
    }
    // Schmidt semi-normalisation; the derivative turns to one with respect to the latitude.
    schmidt[0] = 1.0;
    for (int n = 1; n <= nMax; ++n) {
        int index = n * (n + 1) / 2;
        // Order 0 continues from order 0 of the degree below: 1 for n = 1, 3 / 2 for n = 2.
        schmidt[size_t(index)] = schmidt[size_t((n - 1) * n / 2)] * double(2 * n - 1) / double(n);
        for (int m = 1; m <= n; ++m) {
            index = n * (n + 1) / 2 + m;
            // Each order continues from the one before it, so m must run upwards. The extra 2
            // enters at m = 1 only and is carried on from there: n = 2, m = 1 gives 1.5 * sqrt(4 /
            // 3), which is sqrt(3).
            schmidt[size_t(index)] =
                schmidt[size_t(index - 1)] * std::sqrt(double((n - m + 1) * (m == 1 ? 2 : 1)) / double(n + m));
        }
    }
    for (int n = 1; n <= nMax; ++n) {
        for (int m = 0; m <= n; ++m) {
            const int index = n * (n + 1) / 2 + m;
            Pcup[index] *= schmidt[size_t(index)];
            // For n = 1, m = 0 the colatitude derivative is -z, so z is stored, the slope of
            // sin(latitude).
            dPcup[index] = -dPcup[index] * schmidt[size_t(index)];
        }
    }
    return 1;
}

// Fills the same tables with the same normalisation and sign as MAG_PcupLow, but stays within the
// range of a double for high degrees. It divides by z, so the poles are refused.
int MAG_PcupHigh(double *Pcup, double *dPcup, double x, int nMax) {
    if (std::fabs(x) == 1.0) {
        std::printf("Error in PcupHigh: derivative cannot be calculated at poles\n");
        return 0;
    }
    // Schmidt semi-normalised functions by the column recursion over n for each order m. The
    // sectoral seed carries a factor 1e-280 in place of z^m, which would underflow for high
    // orders near the poles, and z^m / 1e-280 is applied on storing.
    constexpr double scalef = 1.0e-280;
    const double z = std::sqrt((1.0 - x) * (1.0 + x));
    std::vector<double> column;
    try {
        column.assign(size_t(nMax) + 2, 0.0);
    } catch (const std::bad_alloc &) {
        std::printf("\nError allocating in MAG_PcupHigh");
        return 0;
    }
    Pcup[0] = 1.0;
    dPcup[0] = 0.0;
    double seed = scalef;     // sqrt product of the sectoral terms, scaled
    double rescale = 1.0 / scalef; // z^m / scalef
    for (int m = 0; m <= nMax; ++m) {
        // The seed holds the square-root factors and rescale the power of z. For m = 2 the product
        // is sqrt(3 / 4) * z * z.
        if (m == 1)
            seed *= 1.0;
        else if (m >= 2)
            seed *= std::sqrt(double(2 * m - 1) / double(2 * m));
        if (m >= 1)
            rescale *= z;
        // P(m, m) then upwards in n.
        double pPrev = 0.0, pCur = seed;
        for (int n = m; n <= nMax; ++n) {
            if (n > m) {
                // In the first step above the diagonal the root in front of pPrev is zero, so the
                // initial 0.0 in pPrev has no influence.
                const double next = (double(2 * n - 1) * x * pCur - std::sqrt(double((n - 1) * (n - 1) - m * m)) * pPrev) /
                                    std::sqrt(double(n * n - m * m));
                pPrev = pCur;
                pCur = next;
            }
            // Entry 0 was written before the loop; the pass for n = 0 only leaves pCur ready for
            // degree 1.
            if (n == 0)
                continue;
            const int index = n * (n + 1) / 2 + m;
            Pcup[index] = pCur * rescale;
            // dP/dtheta = (n x P(n, m) - sqrt(n^2 - m^2) P(n - 1, m)) / z; the latitude's is its negative.
            const double below = n > m ? pPrev * rescale : 0.0;
            dPcup[index] = -(double(n) * x * Pcup[index] - std::sqrt(double(n * n - m * m)) * below) / z;
        }
    }
    return 1;
}

// Chooses between the two versions, which fill the tables alike. Low degrees do not need the
// scaling, and close to a pole only MAG_PcupLow can be used, since the other divides by z.
int MAG_AssociatedLegendreFunction(MAG_CoordSpherical CoordSpherical, int nMax, MAG_LegendreFunction *LegendreFunction) {
    const double sinPhi = std::sin(Rad(CoordSpherical.phig));
    if (nMax <= 16 || (1.0 - std::fabs(sinPhi)) < 1.0e-10)
        return MAG_PcupLow(LegendreFunction->Pcup, LegendreFunction->dPcup, sinPhi, nMax);
    return MAG_PcupHigh(LegendreFunction->Pcup, LegendreFunction->dPcup, sinPhi, nMax);
}

namespace {

// The field (or its rate) in spherical components from one pair of coefficient arrays.
void Sum(const double *g, const double *h, int nMax, const MAG_LegendreFunction *legendre,
         const MAG_SphericalHarmonicVariables &vars, MAG_MagneticResults *results) {
    // Bx points north, By east and Bz down; By still lacks its division by cos(latitude), which
    // the callers do. With only g(1,0) = -30000 at the reference radius, the equator gets Bx =
    // 30000 and the north pole Bz = 60000.
    results->Bz = results->By = results->Bx = 0.0;
    for (int n = 1; n <= nMax; ++n) {
        for (int m = 0; m <= n; ++m) {
            const int index = n * (n + 1) / 2 + m;
            const double cosTerm = g[index] * vars.cos_mlambda[m] + h[index] * vars.sin_mlambda[m];
            const double sinTerm = g[index] * vars.sin_mlambda[m] - h[index] * vars.cos_mlambda[m];
            results->Bz -= vars.RelativeRadiusPower[n] * cosTerm * double(n + 1) * legendre->Pcup[index];
            results->By += vars.RelativeRadiusPower[n] * sinTerm * double(m) * legendre->Pcup[index];
            results->Bx -= vars.RelativeRadiusPower[n] * cosTerm * legendre->dPcup[index];
        }
    }
}

// At the poles the east component's division by cos(latitude) is replaced by the limit of the
// order-1 terms.
int SumSpecial(const double *g, const double *h, int nMax, const MAG_SphericalHarmonicVariables &vars,
               const MAG_CoordSpherical &coords, MAG_MagneticResults *results, const char *what) {
    // Holds the order-1 functions already divided by cos(latitude), one per degree, so no division
    // by a vanishing number is left.
    std::vector<double> pcupS;
    try {
        pcupS.assign(size_t(nMax) + 1, 0.0);
    } catch (const std::bad_alloc &) {
        std::printf("%s", what);
        return 0;
    }
    const double sinPhi = std::sin(Rad(coords.phig));
    pcupS[0] = 1.0;
    double norm1 = 1.0;
    // Replaces the east sum left by Sum; Bx and Bz are kept, as they need no such division.
    results->By = 0.0;
    for (int n = 1; n <= nMax; ++n) {
        // Index of order 1. Higher orders contain cos(latitude) at least squared and vanish at the
        // pole even after the division, and order 0 has no east part.
        const int index = n * (n + 1) / 2 + 1;
        const double norm2 = norm1 * double(2 * n - 1) / double(n);
        // norm2 is the order-0 factor of MAG_PcupLow and this is its order-1 factor: 1 for n = 1
        // and sqrt(3) for n = 2.
        const double norm3 = norm2 * std::sqrt(double(n * 2) / double(n + 1));
        norm1 = norm2;
        if (n == 1) {
            pcupS[1] = pcupS[0];
        } else {
            // Zero for n = 2, so the value pcupS[0] does not enter there.
            const double k = double((n - 1) * (n - 1) - 1) / double((2 * n - 1) * (2 * n - 3));
            pcupS[size_t(n)] = sinPhi * pcupS[size_t(n - 1)] - k * pcupS[size_t(n - 2)];
        }
        results->By += vars.RelativeRadiusPower[n] *
                       (g[index] * vars.sin_mlambda[1] - h[index] * vars.cos_mlambda[1]) * pcupS[size_t(n)] * norm3;
    }
    return 1;
}

// Turns the vector in the meridian plane from the geocentric to the geodetic vertical; the east
// component lies along the axis of that turn and stays. At latitude 45 on the ellipsoid the angle
// is about -0.19 degrees.
void RotateToGeodetic(const MAG_CoordSpherical &spherical, const MAG_CoordGeodetic &geodetic,
                      const MAG_MagneticResults &sph, MAG_MagneticResults *geo) {
    const double psi = Rad(spherical.phig - geodetic.phi);
    geo->Bz = sph.Bx * std::sin(psi) + sph.Bz * std::cos(psi);
    geo->Bx = sph.Bx * std::cos(psi) - sph.Bz * std::sin(psi);
    geo->By = sph.By;
}

} // namespace

// Main field in spherical components. The harmonic variables are passed by value, but that copies
// only their pointers; the arrays still belong to the caller.
int MAG_Summation(MAG_LegendreFunction *LegendreFunction, MAG_MagneticModel *MagneticModel,
                  MAG_SphericalHarmonicVariables SphVariables, MAG_CoordSpherical CoordSpherical,
                  MAG_MagneticResults *MagneticResults) {
    Sum(MagneticModel->Main_Field_Coeff_G, MagneticModel->Main_Field_Coeff_H, MagneticModel->nMax, LegendreFunction,
        SphVariables, MagneticResults);
    const double cosPhi = std::cos(Rad(CoordSpherical.phig));
    // Within this distance of a pole the quotient would be noise, so the limit is computed
    // instead.
    if (std::fabs(cosPhi) > 1.0e-10)
        MagneticResults->By /= cosPhi;
    else
        return MAG_SummationSpecial(MagneticModel, SphVariables, CoordSpherical, MagneticResults);
    return 1;
}

// Same path as MAG_Summation, but over the yearly rates and only up to nMaxSecVar, which must not
// exceed the degree the Legendre tables were built for.
int MAG_SecVarSummation(MAG_LegendreFunction *LegendreFunction, MAG_MagneticModel *MagneticModel,
                        MAG_SphericalHarmonicVariables SphVariables, MAG_CoordSpherical CoordSpherical,
                        MAG_MagneticResults *MagneticResults) {
    Sum(MagneticModel->Secular_Var_Coeff_G, MagneticModel->Secular_Var_Coeff_H, MagneticModel->nMaxSecVar,
        LegendreFunction, SphVariables, MagneticResults);
    const double cosPhi = std::cos(Rad(CoordSpherical.phig));
    if (std::fabs(cosPhi) > 1.0e-10)
        MagneticResults->By /= cosPhi;
    else
        return MAG_SecVarSummationSpecial(MagneticModel, SphVariables, CoordSpherical, MagneticResults);
    return 1;
}

int MAG_SummationSpecial(MAG_MagneticModel *MagneticModel, MAG_SphericalHarmonicVariables SphVariables,
                         MAG_CoordSpherical CoordSpherical, MAG_MagneticResults *MagneticResults) {
    return SumSpecial(MagneticModel->Main_Field_Coeff_G, MagneticModel->Main_Field_Coeff_H, MagneticModel->nMax,
                      SphVariables, CoordSpherical, MagneticResults, "\nError allocating in MAG_SummationSpecial");
}

int MAG_SecVarSummationSpecial(MAG_MagneticModel *MagneticModel, MAG_SphericalHarmonicVariables SphVariables,
                               MAG_CoordSpherical CoordSpherical, MAG_MagneticResults *MagneticResults) {
    return SumSpecial(MagneticModel->Secular_Var_Coeff_G, MagneticModel->Secular_Var_Coeff_H,
                      MagneticModel->nMaxSecVar, SphVariables, CoordSpherical, MagneticResults,
                      "\nError allocating in MAG_SecVarSummationSpecial");
}

// Derives the horizontal and total intensity and the angles from the rotated components. Must run
// before MAG_CalculateSecularVariationElements, which reads these results from the same structure.
int MAG_CalculateGeoMagneticElements(MAG_MagneticResults *MagneticResultsGeo, MAG_GeoMagneticElements *GeoMagneticElements) {
    GeoMagneticElements->X = MagneticResultsGeo->Bx;
    GeoMagneticElements->Y = MagneticResultsGeo->By;
    GeoMagneticElements->Z = MagneticResultsGeo->Bz;
    GeoMagneticElements->H = std::sqrt(MagneticResultsGeo->Bx * MagneticResultsGeo->Bx +
                                       MagneticResultsGeo->By * MagneticResultsGeo->By);
    GeoMagneticElements->F = std::sqrt(GeoMagneticElements->H * GeoMagneticElements->H +
                                       MagneticResultsGeo->Bz * MagneticResultsGeo->Bz);
    // Degrees, positive to the east: X = 20000 and Y = -2000 give about -5.7. atan2 keeps the
    // quadrant when X is negative. The inclination below is positive downwards.
    GeoMagneticElements->Decl = Deg(std::atan2(GeoMagneticElements->Y, GeoMagneticElements->X));
    GeoMagneticElements->Incl = Deg(std::atan2(GeoMagneticElements->Z, GeoMagneticElements->H));
    return 1;
}

// Differentiates the formulas of MAG_CalculateGeoMagneticElements with respect to time, using the
// elements already stored there. Rates are per year, and those of the angles in degrees.
int MAG_CalculateSecularVariationElements(MAG_MagneticResults MagneticVariation, MAG_GeoMagneticElements *MagneticElements) {
    MAG_GeoMagneticElements &e = *MagneticElements;
    e.Xdot = MagneticVariation.Bx;
    e.Ydot = MagneticVariation.By;
    e.Zdot = MagneticVariation.Bz;
    e.Hdot = (e.X * e.Xdot + e.Y * e.Ydot) / e.H;
    e.Fdot = (e.X * e.Xdot + e.Y * e.Ydot + e.Z * e.Zdot) / e.F;
    // With X = H = 20000, Y = 0 and Ydot = 20 the quotient is 0.001 radians, about 0.057 degrees a
    // year.
    e.Decldot = Deg((e.X * e.Ydot - e.Y * e.Xdot) / (e.H * e.H));
    // Uses Hdot, so it has to follow the line that sets it.
    e.Incldot = Deg((e.H * e.Zdot - e.Z * e.Hdot) / (e.F * e.F));
    // Grid variation differs from declination by an amount that depends on the place alone, so
    // both change at the same rate.
    e.GVdot = e.Decldot;
    return 1;
}

// Evaluates field and yearly change at one point. The model must already be moved to the date, and
// the two coordinates must describe the same point, because the difference of their latitudes sets
// the final rotation. Returns 0 when memory runs out or the functions cannot be computed.
int MAG_Geomag(MAG_Ellipsoid Ellip, MAG_CoordSpherical CoordSpherical, MAG_CoordGeodetic CoordGeodetic,
               MAG_MagneticModel *TimedMagneticModel, MAG_GeoMagneticElements *GeoMagneticElements) {
    const int nMax = std::max(TimedMagneticModel->nMax, 0);
    const int terms = (nMax + 1) * (nMax + 2) / 2;
    // The free functions serve as deleters, so each return below releases both tables.
    std::unique_ptr<MAG_LegendreFunction, int (*)(MAG_LegendreFunction *)> legendre(
        MAG_AllocateLegendreFunctionMemory(terms), MAG_FreeLegendreMemory);
    std::unique_ptr<MAG_SphericalHarmonicVariables, int (*)(MAG_SphericalHarmonicVariables *)> vars(
        MAG_AllocateSphVarMemory(nMax), MAG_FreeSphVarMemory);
    if (!legendre || !vars)
        return 0;
    MAG_MagneticResults sph, sphVariation, geo, geoVariation;
    MAG_ComputeSphericalHarmonicVariables(Ellip, CoordSpherical, nMax, vars.get());
    // Filled once and used by both sums, since the main field and its rate differ only in their
    // coefficients.
    if (!MAG_AssociatedLegendreFunction(CoordSpherical, nMax, legendre.get()))
        return 0;
    if (!MAG_Summation(legendre.get(), TimedMagneticModel, *vars, CoordSpherical, &sph))
        return 0;
    if (!MAG_SecVarSummation(legendre.get(), TimedMagneticModel, *vars, CoordSpherical, &sphVariation))
        return 0;
    RotateToGeodetic(CoordSpherical, CoordGeodetic, sph, &geo);
    RotateToGeodetic(CoordSpherical, CoordGeodetic, sphVariation, &geoVariation);
    // The order matters: the rates in the next call divide by the intensities stored by this one.
    MAG_CalculateGeoMagneticElements(&geo, GeoMagneticElements);
    MAG_CalculateSecularVariationElements(geoVariation, GeoMagneticElements);
    return 1;
}

// Finds the UTM zone, hemisphere and central meridian. Longitude may have any finite value; on
// refusal the outputs are left alone. The equator counts as north.
int MAG_GetUTMParameters(double Latitude, double Longitude, int *Zone, char *Hemisphere, double *CentralMeridian) {
    if (!std::isfinite(Latitude) || !std::isfinite(Longitude) || Latitude < -90 || Latitude > 90)
        return 0;
    // Brings the longitude into one turn: 190 gives fmod(370, 360) = 10 and then -170. fmod keeps
    // the sign of its argument, hence the correction for negative results.
    double lon = std::fmod(Longitude + 180.0, 360.0);
    if (lon < 0)
        lon += 360.0;
    lon -= 180.0; // -180 <= lon < 180
    // Longitude 10.5 gives floor(190.5 / 6) + 1 = 32, whose central meridian is 6 * 32 - 183 = 9.
    int zone = int(std::floor((lon + 180.0) / 6.0)) + 1;
    // Adding 360 to a tiny negative remainder can round to a full turn, which would come out as
    // zone 61.
    zone = std::clamp(zone, 1, 60);
    // Southern Norway and Svalbard.
    if (Latitude >= 56.0 && Latitude < 64.0 && lon >= 3.0 && lon < 12.0)
        zone = 32;
    // Zones 32, 34 and 36 are not used in this band: at 78 north, 8 east falls in 31 instead of
    // 32, and 10 east in 33.
    if (Latitude >= 72.0 && Latitude < 84.0) {
        if (lon >= 0.0 && lon < 9.0)
            zone = 31;
        else if (lon >= 9.0 && lon < 21.0)
            zone = 33;
        else if (lon >= 21.0 && lon < 33.0)
            zone = 35;
        else if (lon >= 33.0 && lon < 42.0)
            zone = 37;
    }
    *Zone = zone;
    *Hemisphere = Latitude < 0 ? 'S' : 'N';
    *CentralMeridian = 6.0 * zone - 183.0;
    return 1;
}

void MAG_TMfwd4(double Eps, double Epssq, double K0R, double K0RA, double Acoeff[], double Lam0, double K0,
                double falseE, double falseN, int XYonly, double Lambda, double Phi, double *X, double *Y,
                double *pscale, double *CoM) {
    // Krueger's series to the fourth order in the third flattening; Acoeff holds alpha 1 to 4.
    // K0RA is k0 times the rectifying radius; K0R (k0 times the semi-major axis) scales the point
    // scale.
    double lam = Lambda - Lam0;
    // Takes the shorter way round: longitude 359 with central meridian -3 differs by 362 degrees,
    // which becomes 2.
    lam = std::remainder(lam, 2 * kPi);
    const double sinPhi = std::sin(Phi);
    // Tangent of the conformal latitude, which maps the ellipsoid onto a sphere; the next two
    // lines project that sphere.
    const double t = std::sinh(std::atanh(sinPhi) - Eps * std::atanh(Eps * sinPhi));
    const double xiP = std::atan2(t, std::cos(lam));
    const double etaP = std::asinh(std::sin(lam) / std::hypot(t, std::cos(lam)));
    // p and q gather the derivative of the series alongside its value; they start at 1 and 0
    // because the first term is the identity.
    double xi = xiP, eta = etaP, p = 1.0, q = 0.0;
    for (int j = 1; j <= 4; ++j) {
        const double a = Acoeff[j - 1];
        xi += a * std::sin(2 * j * xiP) * std::cosh(2 * j * etaP);
        eta += a * std::cos(2 * j * xiP) * std::sinh(2 * j * etaP);
        p += 2 * j * a * std::cos(2 * j * xiP) * std::cosh(2 * j * etaP);
        q += 2 * j * a * std::sin(2 * j * xiP) * std::sinh(2 * j * etaP);
    }
    *X = falseE + K0RA * eta;
    *Y = falseN + K0RA * xi;
    // When only the position is wanted, pscale and CoM are not written.
    if (XYonly)
        return;
    // Convergence on the sphere; the angle of p and q adds the part due to the series. The sum is
    // given in degrees although the inputs are in radians.
    const double gammaP = std::atan2(t * std::tan(lam), std::sqrt(1 + t * t));
    const double gammaPP = std::atan2(q, p);
    *CoM = Deg(gammaP + gammaPP);
    // Point scale: k0 (A / a) sqrt(1 - e^2 sin^2 phi) / cos phi * |p + iq| / |t + i cos lambda|.
    const double cosPhi = std::cos(Phi);
    *pscale = K0 * (K0RA / K0R) * std::sqrt(1 - Epssq * sinPhi * sinPhi) / cosPhi * std::hypot(p, q) /
              std::hypot(t, std::cos(lam));
}

// Projects a position to UTM, in metres. When MAG_GetUTMParameters refuses the position, the
// result structure is left untouched.
void MAG_GetTransverseMercator(MAG_CoordGeodetic CoordGeodetic, MAG_UTMParameters *UTMParameters) {
    int zone = 0;
    char hemisphere = 'N';
    double centralMeridian = 0;
    if (!MAG_GetUTMParameters(CoordGeodetic.phi, CoordGeodetic.lambda, &zone, &hemisphere, &centralMeridian))
        return;
    // The same axis and flattening as in MAG_SetDefaults, repeated because no ellipsoid is passed
    // in; the two have to be changed together.
    const double a = 6378.137;
    const double f = 1 / 298.257223563;
    const double epssq = f * (2 - f);
    const double eps = std::sqrt(epssq);
    // Third flattening, about 0.00168; its powers shrink so fast that the series can stop at the
    // fourth.
    const double n = f / (2 - f);
    const double n2 = n * n, n3 = n2 * n, n4 = n3 * n;
    const double rectifying = a / (1 + n) * (1 + n2 / 4 + n4 / 64);
    double alpha[4] = {n / 2 - 2 * n2 / 3 + 5 * n3 / 16 + 41 * n4 / 180, 13 * n2 / 48 - 3 * n3 / 5 + 557 * n4 / 1440,
                       61 * n3 / 240 - 103 * n4 / 140, 49561 * n4 / 161280};
    const double k0 = 0.9996;
    const double falseE = 500000.0;
    // The southern offset keeps northings positive below the equator.
    const double falseN = hemisphere == 'S' ? 10000000.0 : 0.0;
    double x = 0, y = 0, scale = 0, com = 0;
    // The radii are multiplied by 1000 because the axis is in kilometres and the offsets are in
    // metres.
    MAG_TMfwd4(eps, epssq, k0 * a * 1000.0, k0 * rectifying * 1000.0, alpha, Rad(centralMeridian), k0, falseE, falseN, 0,
               Rad(CoordGeodetic.lambda), Rad(CoordGeodetic.phi), &x, &y, &scale, &com);
    UTMParameters->Easting = x;
    UTMParameters->Northing = y;
    UTMParameters->Zone = zone;
    UTMParameters->HemiSphere = hemisphere;
    UTMParameters->CentralMeridian = centralMeridian;
    UTMParameters->ConvergenceOfMeridians = com;
    UTMParameters->PointScale = scale;
}

// Gives the declination relative to grid north instead of true north. The declination must have
// been computed first, normally by MAG_Geomag.
int MAG_CalculateGridVariation(MAG_CoordGeodetic location, MAG_GeoMagneticElements *elements) {
    if (location.phi >= 55.0) {
        // From 55 degrees towards the pole the grid is aligned with the Greenwich meridian, so its
        // north turns with longitude: declination 12 at 30 east gives -18. In the south the sign
        // of the longitude is reversed.
        elements->GV = elements->Decl - location.lambda;
    } else if (location.phi <= -55.0) {
        elements->GV = elements->Decl + location.lambda;
    } else {
        MAG_UTMParameters utm;
        MAG_GetTransverseMercator(location, &utm);
        // Between those latitudes grid north is that of the UTM zone, which leaves true north by
        // the convergence.
        elements->GV = elements->Decl - utm.ConvergenceOfMeridians;
    }
    return 1;
}

// The uncertainties are constants except for the declination, which depends on the horizontal
// intensity H.
void MAG_WMMErrorCalc(double H, MAG_GeoMagneticElements *Uncertainty) {
    Uncertainty->F = 152;
    Uncertainty->H = 133;
    Uncertainty->Z = 165;
    Uncertainty->X = 138;
    Uncertainty->Y = 89;
    Uncertainty->Incl = 0.22;
    // A fixed part and a part growing as H falls are added as squares: H = 20000 gives about 0.36
    // degrees, and H = 20 would give about 272, which the cap reduces to 180.
    const double declination = std::sqrt(0.0576 + (5432 / H) * (5432 / H));
    // Near the magnetic poles H is small and the declination all but undefined.
    Uncertainty->Decl = std::isfinite(declination) ? std::min(declination, 180.0) : 180.0;
}

// Loads a geoid grid and rearranges it into the layout MAG_GetGeoidHeight expects. Returns null on
// failure; otherwise the caller owns the array and must release it with delete[].
float *MAG_LoadGeoidGtx(const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return nullptr;
    // Only fills the bytes and reports whether all of them came; the byte order is dealt with
    // where the values are put together.
    const auto readBigEndian = [file](unsigned char *bytes, size_t n) { return std::fread(bytes, 1, n, file) == n; };
    unsigned char header[40];
    if (!readBigEndian(header, sizeof header)) {
        std::fclose(file);
        return nullptr;
    }
    // Builds the number from its most significant byte down, so the result does not depend on the
    // byte order of the machine. memcpy then reinterprets the bits without breaking the aliasing
    // rules.
    const auto f64 = [&header](int at) {
        unsigned long long bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | header[at + i];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    const auto i32 = [&header](int at) {
        return int(unsigned(header[at]) << 24 | unsigned(header[at + 1]) << 16 | unsigned(header[at + 2]) << 8 |
                   unsigned(header[at + 3]));
    };
    const double south = f64(0), west = f64(8), dLat = f64(16), dLon = f64(24);
    const int rows = i32(32), cols = i32(36);
    // The rearrangement below is written for this one grid, so any other is refused. Exact
    // comparison works because these values have exact binary forms.
    if (south != -90.0 || west != -180.0 || dLat != 0.25 || dLon != 0.25 || rows != 721 || cols != 1440) {
        std::fclose(file);
        return nullptr;
    }
    std::vector<unsigned char> raw(size_t(rows) * size_t(cols) * 4);
    if (!readBigEndian(raw.data(), raw.size())) {
        std::fclose(file);
        return nullptr;
    }
    std::fclose(file);
    // One column more than the file: the last repeats longitude 0 as 360, so interpolation across
    // that meridian needs no wrap.
    constexpr int outCols = 1441, outRows = 721;
    auto *grid = new (std::nothrow) float[size_t(outCols) * outRows];
    if (!grid)
        return nullptr;
    for (int r = 0; r < outRows; ++r) {
        const int sourceRow = outRows - 1 - r; // ours from the north, the file's from the south
        for (int c = 0; c < outCols; ++c) {
            // Column 0 reads source column 720, which is -180 + 720 * 0.25 = 0 degrees; column 720
            // reads source column 0, and column 1440 reads 720 again.
            const int sourceCol = (c + 720) % 1440; // ours from 0 degrees, the file's from -180
            const unsigned char *b = &raw[(size_t(sourceRow) * cols + sourceCol) * 4];
            const unsigned bits = unsigned(b[0]) << 24 | unsigned(b[1]) << 16 | unsigned(b[2]) << 8 | unsigned(b[3]);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            grid[size_t(r) * outCols + c] = value;
        }
    }
    return grid;
}
