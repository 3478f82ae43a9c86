#pragma once

#include "midi/Midi.h"
#include "params/DefaultIni.h"
#include "params/Parameters.h"
#include "params/Random.h"
#include "support/FakeMidiService.h"
#include "support/TempDir.h"
#include "ui/MainFrm.h"

#include <QTest>
#include <memory>
#include <string>
#include <vector>

namespace tessivar::testing {

// One main window over a recording MIDI service, with errors collected instead of shown.
struct World
{
    explicit World(std::vector<FakeMidiService::Device> deviceList = {{"Synth"}})
    {
        WriteDefaultIniFile(iniFile);
        parameters.LoadParameterFile(iniFile);
        service.devices = std::move(deviceList);
        devices = std::make_unique<MidiOutputDevices>(service);
        window = std::make_unique<TMainFrm>(
            parameters, *devices, generator,
            [this](QWidget *, const std::string &message) { errors.push_back(message); });
        window->show();
        window->activateWindow();
        active = QTest::qWaitForWindowActive(window.get());
    }

    TempDir dir;
    std::string iniFile = dir.file("tessivar.ini");
    ParameterSet parameters;
    FakeMidiService service;
    std::unique_ptr<MidiOutputDevices> devices;
    RandomGenerator generator{[] { return 46000.5; }};
    std::vector<std::string> errors;
    std::unique_ptr<TMainFrm> window;
    bool active = false;
};

} // namespace tessivar::testing
