// The preset and zoom menus, the load-sample and save-preset dialogs. Everything is asynchronous:
// callbacks hold a safe pointer and do nothing once the editor is gone.

#include "PluginEditor.h"

#include "io/OutsideFile.h"
#include "io/SkinImage.h"
#include "state/PresetLibrary.h"

using namespace EditorLayout;

namespace
{
namespace MenuIds
{
constexpr int loadSample = 1, savePreset = 2, openPresetFolder = 3, exportSample = 4;
constexpr int firstPreset = 100;
constexpr int defaultSkin = 59999, firstSkin = 60000;
} // namespace MenuIds

constexpr float zoomFactors[] = {0.5f, 1.0f, 2.0f, 3.0f};

void addTree(const PresetLibrary::PresetFolder& tree, juce::PopupMenu& menu, int& nextId)
{
    for (const auto& sub : tree.subfolders)
    {
        juce::PopupMenu subMenu;
        addTree(sub, subMenu, nextId);
        if (subMenu.getNumItems() > 0)
            menu.addSubMenu(sub.name, subMenu);
    }
    for (const auto& path : tree.presets)
        menu.addItem(nextId++, juce::File(path).getFileNameWithoutExtension());
}
} // namespace

void TromboxelEditor::useScreenMenusAndDialogs()
{
    showMenu = [](const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                  std::function<void(int)> done)
    { juce::PopupMenu(menu).showMenuAsync(options, std::move(done)); };

    showFileDialog = [this](const juce::String& title, const juce::File& initial,
                            const juce::String& patterns, int dialogFlags,
                            std::function<void(const juce::File&)> done)
    {
        // Kept alive while it is open; the next dialog replaces it.
        fileChooser = std::make_unique<juce::FileChooser>(title, initial, patterns);
        fileChooser->launchAsync(dialogFlags, [done = std::move(done)](const juce::FileChooser& chooser)
                                 { done(chooser.getResult()); });
    };
}

juce::File TromboxelEditor::presetFolder() const
{
    return TromboxelAudioProcessor::userPresetsDir();
}

void TromboxelEditor::collectPresetFiles(const juce::File& folder, juce::PopupMenu* menu, int& nextId)
{
    // The same walk that builds the preset list, so an item's id - 100 is its place in the list.
    addTree(PresetLibrary::presetTreeOf(folder), *menu, nextId);
}

juce::PopupMenu TromboxelEditor::buildPresetMenu()
{
    juce::PopupMenu menu;
    menu.addItem(MenuIds::loadSample, "Load sample (wav/aif)...");
    menu.addItem(MenuIds::savePreset, "Save preset...");
    menu.addItem(MenuIds::exportSample, "Export sample with loop...");
    menu.addItem(MenuIds::openPresetFolder, "Open preset folder");
    menu.addSeparator();

    int nextId = MenuIds::firstPreset;
    const auto factory = TromboxelAudioProcessor::factoryPresetsDir();
    // The trees the preset list is made of, so an item's id - 100 is its place in the list.
    const auto presets = PresetLibrary::library(factory, presetFolder());
    if (factory.isDirectory())
    {
        juce::PopupMenu factoryMenu;
        addTree(presets.factory, factoryMenu, nextId);
        if (factoryMenu.getNumItems() > 0)
        {
            menu.addSubMenu("Factory", factoryMenu);
            menu.addSeparator();
        }
    }
    addTree(presets.user, menu, nextId);

    juce::StringArray names;
    for (const auto& folder :
         {TromboxelAudioProcessor::userSkinsDir(), TromboxelAudioProcessor::factorySkinsDir()})
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.png"))
            if (SkinImage::isPlainName(file.getFileNameWithoutExtension()) &&
                OutsideFile::isRegularFile(file))
                names.addIfNotAlreadyThere(file.getFileNameWithoutExtension());
    names.sortNatural();

    const auto& skin = processorRef.skin;
    juce::PopupMenu skinMenu;
    skinMenu.addItem(MenuIds::defaultSkin, "(Default)", true, skin.isEmpty());
    for (int j = 0; j < names.size(); ++j)
        skinMenu.addItem(MenuIds::firstSkin + j, names[j], true, names[j] == skin);
    menu.addSeparator();
    menu.addSubMenu("Skin", skinMenu);

    skinNames = names;
    return menu;
}

void TromboxelEditor::showPresetMenu()
{
    auto menu = buildPresetMenu();
    const auto area = localAreaToGlobal(toComponent(rPresets, scale));
    showMenu(menu, juce::PopupMenu::Options().withTargetScreenArea(area),
             [safe = juce::Component::SafePointer<TromboxelEditor>(this)](int id)
             {
                 if (safe != nullptr)
                     safe->handlePresetMenuResult(id);
             });
}

void TromboxelEditor::handlePresetMenuResult(int id)
{
    if (id == MenuIds::loadSample)
    {
        showFileDialog("Load sample", juce::File(), "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg;*.m4a",
                       juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       [safe = juce::Component::SafePointer<TromboxelEditor>(this)](const juce::File& file)
                       {
                           if (safe != nullptr)
                               safe->loadSampleFromDialog(file);
                       });
        return;
    }

    if (id == MenuIds::savePreset)
    {
        launchSaveDialog();
        return;
    }

    if (id == MenuIds::exportSample)
    {
        launchExportDialog();
        return;
    }

    if (id == MenuIds::openPresetFolder)
    {
        presetFolder().revealToUser();
        return;
    }

    if (id >= MenuIds::firstPreset && id < MenuIds::defaultSkin)
    {
        if (processorRef.loadPresetByIndex(id - MenuIds::firstPreset, +1))
        {
            applySkin();
            restartNameScroll();
            giveAwayKeyboardFocus();
            repaint();
        }
        return;
    }

    if (id == MenuIds::defaultSkin || id >= MenuIds::firstSkin)
    {
        if (id == MenuIds::defaultSkin)
            processorRef.skin = {};
        else
            processorRef.skin = skinNames.isEmpty()
                                    ? juce::String()
                                    : skinNames[juce::jmin(id - MenuIds::firstSkin, skinNames.size() - 1)];
        processorRef.skinGeneration.fetch_add(1);
        processorRef.presetModified.store(true);
        applySkin();
    }
}

void TromboxelEditor::loadSampleFromDialog(const juce::File& file)
{
    if (!OutsideFile::isRegularFile(file))
        return;

    processorRef.loadSampleFile(file);
    processorRef.presetName = processorRef.sampleName;
    restartNameScroll();
    giveAwayKeyboardFocus();
    repaint();
}

void TromboxelEditor::saveCurrentPreset()
{
    const juce::File current(processorRef.presetFile);
    if (processorRef.presetFile.isNotEmpty() && current.getParentDirectory().isDirectory())
    {
        writePresetFile(current);
        return;
    }

    launchSaveDialog();
}

void TromboxelEditor::launchSaveDialog()
{
    showFileDialog("Save preset", presetFolder().getChildFile("preset.trbx"), "*.trbx",
                   juce::FileBrowserComponent::saveMode,
                   [safe = juce::Component::SafePointer<TromboxelEditor>(this)](const juce::File& result)
                   {
                       if (safe == nullptr)
                           return;
                       // The name exactly as given: no extension is added.
                       if (result != juce::File())
                           safe->writePresetFile(result);
                       safe->giveAwayKeyboardFocus();
                   });
}

bool TromboxelEditor::writePresetFile(const juce::File& file)
{
    if (!processorRef.writePresetFile(file))
        return false;
    restartNameScroll();
    repaint();
    return true;
}

void TromboxelEditor::launchExportDialog()
{
    // Beside the preset folder, in the documents folder, named after the sample.
    const auto name = juce::File::createLegalFileName(processorRef.sampleName);
    const auto initial = presetFolder().getParentDirectory().getChildFile(
        (name.isEmpty() ? juce::String("sample") : name) + ".wav");
    showFileDialog("Export sample with loop", initial, "*.wav",
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                   [safe = juce::Component::SafePointer<TromboxelEditor>(this)](const juce::File& result)
                   {
                       if (safe == nullptr)
                           return;
                       if (result != juce::File())
                           safe->exportSample(result);
                       safe->giveAwayKeyboardFocus();
                   });
}

TromboxelAudioProcessor::ExportOutcome TromboxelEditor::exportSample(const juce::File& file)
{
    // Other samplers know a WAV by its extension.
    const auto target = file.getFileExtension().isEmpty() ? file.withFileExtension("wav") : file;
    const auto outcome = processorRef.exportSampleWithLoop(target);
    using Outcome = TromboxelAudioProcessor::ExportOutcome;
    showNameBarNotice(outcome == Outcome::withLoop      ? "sample exported with its loop"
                      : outcome == Outcome::withoutLoop ? "sample exported - it has no loop"
                                                        : "could not export the sample");
    return outcome;
}

//==============================================================================
juce::PopupMenu TromboxelEditor::buildZoomMenu(float currentScale)
{
    juce::PopupMenu menu;
    const char* const texts[] = {"Zoom 50%", "Zoom 100%", "Zoom 200%", "Zoom 300%"};
    for (int i = 0; i < 4; ++i)
        menu.addItem(i + 1, texts[i], true, std::abs(currentScale - zoomFactors[i]) < 0.01f);
    return menu;
}

void TromboxelEditor::showZoomMenu()
{
    showMenu(buildZoomMenu(scale), juce::PopupMenu::Options(),
             [safe = juce::Component::SafePointer<TromboxelEditor>(this)](int id)
             {
                 if (safe != nullptr)
                     safe->handleZoomMenuResult(id);
             });
}

void TromboxelEditor::handleZoomMenuResult(int id)
{
    if (id < 1 || id > 4)
        return;

    const float s = zoomFactors[id - 1];
    processorRef.guiScale.store(s);
    setScale(s);
    repaint();
}
