// The standalone application: the framework's standalone window and player (its options menu,
// audio and MIDI settings, settings file), with the musician's work kept by more than the close
// button. A quit by signal saves as the close button does, the settings file is kept up to date
// while the instrument runs, and every write of it replaces the file whole. Built into the
// standalone program only.

#include "PluginProcessor.h"
#include "standalone/Autosave.h"
#include "standalone/QuitSignals.h"
#include "standalone/SettingsStore.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
class TromboxelStandaloneApp : public juce::JUCEApplication, private juce::ChangeListener
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        settings = std::make_unique<SettingsStore>(SettingsStore::defaultFile());
        if (settings->startedFromDamagedFile())
            juce::Logger::writeToLog("Tromboxel: " + settings->getFile().getFullPathName() +
                                     " could not be read; starting afresh");

        // Ours replace the framework's Ctrl-C handler, which quits without saving the instrument.
        quitSignals = std::make_unique<QuitSignals>([this](int) { systemRequestedQuit(); });

        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings.get(), false);
        // The audio setup is kept as soon as it changes, not only at the end.
        mainWindow->getDeviceManager().addChangeListener(this);

        autosave = std::make_unique<Autosave>(*settings, [this] { return processor(); });
        mainWindow->setVisible(true);
    }

    void shutdown() override
    {
        autosave = nullptr;
        if (mainWindow != nullptr)
        {
            mainWindow->getDeviceManager().removeChangeListener(this);
            mainWindow->pluginHolder->savePluginState();
        }
        // Closing the window keeps its position and the audio setup in the settings and stops
        // the audio; then the settings are written once more, whole.
        mainWindow = nullptr;
        if (settings != nullptr && !settings->writeNow())
            juce::Logger::writeToLog("Tromboxel: could not write " + settings->getFile().getFullPathName());
        settings = nullptr;
        quitSignals = nullptr;
    }

    // The desktop's quit, and a quit by signal: as the close button, the state is saved first.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // An open dialog or menu closes first; the quit follows once it has.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
            return;
        }
        quit();
    }

private:
    TromboxelAudioProcessor* processor() const
    {
        if (mainWindow == nullptr || mainWindow->pluginHolder == nullptr)
            return nullptr;
        return dynamic_cast<TromboxelAudioProcessor*>(mainWindow->pluginHolder->processor.get());
    }

    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->saveAudioDeviceState();
    }

    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<Autosave> autosave;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new TromboxelStandaloneApp();
}
