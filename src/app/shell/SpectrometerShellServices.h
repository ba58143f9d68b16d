#pragma once

class IDataParameterHelper;
class ISpectrometerController;
class ISpectrometerPageOwner;
namespace Quorv { class ISpectrometerSettings; }

// What the pages' and tool bars' widgets ask of the application object: the controller's two
// faces, the page owner, the connected spectrometer's settings, the modified mark, whether a
// document is opening and the scale factor. Each answers null, false or 1 without the application
// object. Tests put a source of their own in its place. GUI thread.
namespace SpectrometerServices {

class Source {
public:
    virtual ~Source() = default;
    virtual ISpectrometerController *Controller() = 0;
    virtual IDataParameterHelper *ParameterHelper() = 0;
    virtual ISpectrometerPageOwner *PageOwner() = 0;
    virtual Quorv::ISpectrometerSettings *SpectrometerSettings() = 0;
    virtual void SetExperimentModified() = 0;
    virtual bool IsOpeningDocument() = 0;
    virtual int ScaleFactor() = 0;
};

// Not owned; null: the application object answers.
extern Source *sSource;

ISpectrometerController *Controller();
IDataParameterHelper *ParameterHelper();
ISpectrometerPageOwner *PageOwner();
Quorv::ISpectrometerSettings *SpectrometerSettings();
void SetExperimentModified();
bool IsOpeningDocument();
int ScaleFactor();

}  // namespace SpectrometerServices
