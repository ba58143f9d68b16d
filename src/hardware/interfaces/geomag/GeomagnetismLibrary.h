#pragma once

// The World Magnetic Model's field synthesis: spherical-harmonic coefficients read from the
// model's coefficient file, adjusted to a date and summed at a place, with the EGM96 geoid for
// heights above mean sea level. C-style free functions over plain structs so that the numerical
// core stays easy to compare with the model's published equations. Angles in degrees, heights and
// radii in km, field values in nT, rates per year, times as decimal years. Functions return 1 for
// success and 0 for failure unless said otherwise. Not thread-bound: every call works on what the
// caller passes in.

#include <cstdio>

constexpr int MAG_NameLength = 32;

struct MAG_MagneticModel {
    double EditionDate = 0.0;
    double epoch = 0.0;
    char ModelName[MAG_NameLength] = {};
    double *Main_Field_Coeff_G = nullptr;        // owned, term index n(n+1)/2 + m
    double *Main_Field_Coeff_H = nullptr;
    double *Secular_Var_Coeff_G = nullptr;
    double *Secular_Var_Coeff_H = nullptr;
    int nMax = 0;
    int nMaxSecVar = 0;
    int SecularVariationUsed = 0;
    double CoefficientFileEndDate = 0.0;
    int NumTerms = 0; // what the arrays hold, for bounds checks
};

struct MAG_Ellipsoid {
    double a = 0.0;       // semi-major axis
    double b = 0.0;       // semi-minor axis
    double fla = 0.0;     // flattening
    double epssq = 0.0;   // first eccentricity squared
    double eps = 0.0;     // first eccentricity
    double re = 0.0;      // mean radius of the geomagnetic reference sphere
};

struct MAG_Geoid {
    int NumbGeoidCols = 0;
    int NumbGeoidRows = 0;
    int NumbHeaderItems = 0;
    int ScaleFactor = 0;      // grid points per degree
    float *GeoidHeightBuffer = nullptr; // looked at, not owned
    int NumbGeoidElevs = 0;
    int Geoid_Initialized = 0;
    int UseGeoid = 0;
};

struct MAG_CoordGeodetic {
    double lambda = 0.0;              // longitude
    double phi = 0.0;                 // latitude
    double HeightAboveEllipsoid = 0.0;
    double HeightAboveGeoid = 0.0;
    int UseGeoid = 0;
};

struct MAG_CoordSpherical {
    double lambda = 0.0; // longitude
    double phig = 0.0;   // geocentric latitude
    double r = 0.0;      // distance from the centre
};

struct MAG_Date {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    double DecimalYear = 0.0;
};

struct MAG_GeoMagneticElements {
    double Decl = 0.0, Incl = 0.0, F = 0.0, H = 0.0, X = 0.0, Y = 0.0, Z = 0.0, GV = 0.0;
    double Decldot = 0.0, Incldot = 0.0, Fdot = 0.0, Hdot = 0.0, Xdot = 0.0, Ydot = 0.0, Zdot = 0.0, GVdot = 0.0;
};

struct MAG_LegendreFunction {
    double *Pcup = nullptr;  // Schmidt semi-normalised functions of sin(geocentric latitude)
    double *dPcup = nullptr; // their derivatives with respect to the latitude
};

struct MAG_SphericalHarmonicVariables {
    double *RelativeRadiusPower = nullptr; // (re / r)^(n + 2)
    double *cos_mlambda = nullptr;
    double *sin_mlambda = nullptr;
};

struct MAG_MagneticResults {
    double Bx = 0.0, By = 0.0, Bz = 0.0; // north, east, down
};

struct MAG_UTMParameters {
    double Easting = 0.0, Northing = 0.0;
    int Zone = 0;
    char HemiSphere = 'N';
    double CentralMeridian = 0.0;
    double ConvergenceOfMeridians = 0.0;
    double PointScale = 0.0;
};

// Coefficient files.
// models: room for array_size model pointers; the readers allocate the models.
int MAG_robustReadMagModels(const char *filename, MAG_MagneticModel **models, int array_size);
int MAG_readMagneticModel(const char *filename, MAG_MagneticModel *MagneticModel);
// The number of models read; -1 when the file cannot be opened, -2 for a coefficient before any
// degree, array_size + 1 for too many models.
int MAG_readMagneticModel_SHDF(const char *filename, MAG_MagneticModel **models, int array_size);
MAG_MagneticModel *MAG_AllocateModelMemory(int NumTerms);
int MAG_FreeMagneticModelMemory(MAG_MagneticModel *MagneticModel);
void MAG_Trim(char *str);
int MAG_AssignHeaderValues(MAG_MagneticModel *model, char values[][MAG_NameLength]);
// The largest degree the readers accept: a damaged file must not ask for unbounded memory.
constexpr int MAG_MaxDegree = 1000;

// Constants and conversions.
int MAG_SetDefaults(MAG_Ellipsoid *Ellip, MAG_Geoid *Geoid);
int MAG_ConvertGeoidToEllipsoidHeight(MAG_CoordGeodetic *CoordGeodetic, MAG_Geoid *Geoid);
int MAG_GetGeoidHeight(double Latitude, double Longitude, double *DeltaHeight, MAG_Geoid *Geoid);
void MAG_EquivalentLatLon(double lat, double lon, double *repairedLat, double *repairedLon);
int MAG_DateToYear(MAG_Date *CalendarDate, char *Error);
void MAG_GeodeticToSpherical(MAG_Ellipsoid Ellip, MAG_CoordGeodetic CoordGeodetic, MAG_CoordSpherical *CoordSpherical);
int MAG_TimelyModifyMagneticModel(MAG_Date UserDate, MAG_MagneticModel *MagneticModel, MAG_MagneticModel *TimedMagneticModel);

// Field synthesis.
int MAG_Geomag(MAG_Ellipsoid Ellip, MAG_CoordSpherical CoordSpherical, MAG_CoordGeodetic CoordGeodetic,
               MAG_MagneticModel *TimedMagneticModel, MAG_GeoMagneticElements *GeoMagneticElements);
MAG_LegendreFunction *MAG_AllocateLegendreFunctionMemory(int NumTerms);
MAG_SphericalHarmonicVariables *MAG_AllocateSphVarMemory(int nMax);
int MAG_ComputeSphericalHarmonicVariables(MAG_Ellipsoid Ellip, MAG_CoordSpherical CoordSpherical, int nMax,
                                          MAG_SphericalHarmonicVariables *SphVariables);
int MAG_AssociatedLegendreFunction(MAG_CoordSpherical CoordSpherical, int nMax, MAG_LegendreFunction *LegendreFunction);
int MAG_PcupLow(double *Pcup, double *dPcup, double x, int nMax);
int MAG_PcupHigh(double *Pcup, double *dPcup, double x, int nMax);
int MAG_Summation(MAG_LegendreFunction *LegendreFunction, MAG_MagneticModel *MagneticModel,
                  MAG_SphericalHarmonicVariables SphVariables, MAG_CoordSpherical CoordSpherical,
                  MAG_MagneticResults *MagneticResults);
int MAG_SecVarSummation(MAG_LegendreFunction *LegendreFunction, MAG_MagneticModel *MagneticModel,
                        MAG_SphericalHarmonicVariables SphVariables, MAG_CoordSpherical CoordSpherical,
                        MAG_MagneticResults *MagneticResults);
int MAG_SummationSpecial(MAG_MagneticModel *MagneticModel, MAG_SphericalHarmonicVariables SphVariables,
                         MAG_CoordSpherical CoordSpherical, MAG_MagneticResults *MagneticResults);
int MAG_SecVarSummationSpecial(MAG_MagneticModel *MagneticModel, MAG_SphericalHarmonicVariables SphVariables,
                               MAG_CoordSpherical CoordSpherical, MAG_MagneticResults *MagneticResults);
int MAG_CalculateGeoMagneticElements(MAG_MagneticResults *MagneticResultsGeo, MAG_GeoMagneticElements *GeoMagneticElements);
int MAG_CalculateSecularVariationElements(MAG_MagneticResults MagneticVariation, MAG_GeoMagneticElements *MagneticElements);
int MAG_FreeLegendreMemory(MAG_LegendreFunction *LegendreFunction);
int MAG_FreeSphVarMemory(MAG_SphericalHarmonicVariables *SphVar);

// Grid variation and uncertainty.
int MAG_CalculateGridVariation(MAG_CoordGeodetic location, MAG_GeoMagneticElements *elements);
void MAG_GetTransverseMercator(MAG_CoordGeodetic CoordGeodetic, MAG_UTMParameters *UTMParameters);
int MAG_GetUTMParameters(double Latitude, double Longitude, int *Zone, char *Hemisphere, double *CentralMeridian);
void MAG_TMfwd4(double Eps, double Epssq, double K0R, double K0RA, double Acoeff[], double Lam0, double K0,
                double falseE, double falseN, int XYonly, double Lambda, double Phi, double *X, double *Y,
                double *pscale, double *CoM);
void MAG_WMMErrorCalc(double H, MAG_GeoMagneticElements *Uncertainty);

// The EGM96 grid from a big-endian ".gtx" file (rows from the south, columns from -180°),
// rearranged into the geoid's layout; the caller owns the buffer (delete[]). Null when the file
// is missing or not that grid.
float *MAG_LoadGeoidGtx(const char *path);
