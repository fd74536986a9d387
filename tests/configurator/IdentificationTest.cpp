// The prelude every action on an analyser runs (identification, class rules, access) against the
// emulator on a pseudo-terminal: no window.
#include "EEP.h"
#include "Emulator.h"
#include "Identification.h"
#include "MyConsts.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using cfg::DeviceAction;

using MyConsts::T;

// One row of the table: the analyser to simulate and the action to run, then what
// IdentifyForAction must return and do. proceed and failure are independent: a full snapshot of an
// unknown type has a message and still goes on.
struct PreludeCase {
    const char* name;
    DeviceAction action;
    int type;  // analyser's type byte; -1: no analyser on the port
    // Has no effect in rows with type -1, since no emulator is built for them.
    emu::ControlFailure control;
    bool proceed;
    const char* failure;          // nullptr: no message
    std::optional<int> recorded;  // the class handed to recordClass, if any
    bool beginAccessSent;
    // Stands last with a default so that rows may omit it; just one row sets it.
    bool wrongEcho = false;  // every answer of the analyser comes with a wrong echo
};

// Types sharing a class differ in the access flag: 3 and 10 are both class 3, but only 10 costs a
// control command on read. Reads, snapshots and clock setting hand over class 1 for an unknown
// type, while a refused write hands over nothing unless the refusal came from the access step
// itself.
const PreludeCase kCases[] = {
    {"read class 3", DeviceAction::Read, 3, emu::ControlFailure::None, true, nullptr, 3, false},
    {"read class 3 with access", DeviceAction::Read, 10, emu::ControlFailure::None, true, nullptr, 3, true},
    {"read, access refused", DeviceAction::Read, 10, emu::ControlFailure::Begin, false, MyConsts::sErrAborted, 3, true},
    {"read unknown type", DeviceAction::Read, 9, emu::ControlFailure::None, false, MyConsts::sErrUnknownVersion, 1,
     false},
    {"read class 5", DeviceAction::Read, 66, emu::ControlFailure::None, true, nullptr, 5, true},
    // A failed identification tells nothing of the analyser: the class known before stays.
    {"read, no analyser", DeviceAction::Read, -1, emu::ControlFailure::None, false, nullptr, std::nullopt, false},
    {"read, wrong echo says so", DeviceAction::Read, 3, emu::ControlFailure::None, false,
     "Операция прервана: ответы прибора искажены. Проверьте кабель и помехи на линии.", std::nullopt, false, true},
    {"write class 4 with access", DeviceAction::Write, 11, emu::ControlFailure::None, true, nullptr, 4, true},
    {"write, access refused", DeviceAction::Write, 11, emu::ControlFailure::Begin, false, MyConsts::sErrAborted, 4,
     true},
    {"write unknown type keeps the class shown", DeviceAction::Write, 67, emu::ControlFailure::None, false,
     MyConsts::sErrUnknownVersion, std::nullopt, false},
    {"write class 5 refused before access", DeviceAction::Write, 66, emu::ControlFailure::None, false,
     MyConsts::sErrNotSupported, std::nullopt, false},
    {"write, no analyser", DeviceAction::Write, -1, emu::ControlFailure::None, false, nullptr, std::nullopt, false},
    {"snapshot unknown type reports and goes on", DeviceAction::FullSnapshot, 9, emu::ControlFailure::None, true,
     MyConsts::sErrUnknownVersion, 1, false},
    {"snapshot class 2", DeviceAction::FullSnapshot, 1, emu::ControlFailure::None, true, nullptr, 2, false},
    {"snapshot, access refused", DeviceAction::FullSnapshot, 12, emu::ControlFailure::Begin, false,
     MyConsts::sErrAborted, 3, true},
    {"clock with access flag opens no access", DeviceAction::SetClock, 13, emu::ControlFailure::Begin, true, nullptr, 4,
     false},
    {"clock unknown type ends silently", DeviceAction::SetClock, 200, emu::ControlFailure::None, false, nullptr, 1,
     false},
};

TEST(IdentificationTest, EachActionTreatsTheClassesAsItsButtonDoes)
{
    for (const PreludeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Declared before device, so it is destroyed after it: the pseudo-terminal outlives the
        // object that uses it.
        std::unique_ptr<emu::Emulator> analyser;
        TEEP device;
        if (c.type >= 0) {
            emu::Options o;
            o.typeByte = c.type;
            o.controlFailure = c.control;
            if (c.wrongEcho)
                o.wrongEcho.all = true;
            analyser = std::make_unique<emu::Emulator>(o);
            // A fatal assertion leaves the whole test, so the remaining rows are not run if the
            // emulator cannot start.
            ASSERT_TRUE(analyser->start()) << analyser->errorString().toStdString();
            device.Port = analyser->portPath();
        } else {
            // A path that cannot be opened stands for the missing analyser.
            device.Port = QStringLiteral("/nonexistent/ttyArdvik");
        }
        // Empty means the callback was not called, which differs from being handed class 1.
        std::optional<int> recorded;
        // Counted separately, because a second call with the same class would leave recorded
        // unchanged.
        int records = 0;
        const cfg::Identification id = cfg::IdentifyForAction(device, c.action, [&](int modelClass) {
            recorded = modelClass;
            ++records;
        });
        EXPECT_EQ(id.proceed, c.proceed);
        // Qt compares null and empty strings as equal, so QString() matches any empty failure.
        EXPECT_EQ(id.failure, c.failure ? T(c.failure) : QString());
        EXPECT_EQ(recorded, c.recorded);
        EXPECT_LE(records, 1);
        if (analyser) {
            // An answer with a wrong echo must not be believed: the type stays 0 although the
            // emulator has a valid one.
            EXPECT_EQ(id.type, c.wrongEcho ? 0 : std::uint8_t(c.type));
            // A refused BeginAccess still counts as one command. The clock row sets
            // ControlFailure::Begin and expects 0, so it would fail if access were attempted.
            EXPECT_EQ(analyser->commandCount(devlink::CmdControl), c.beginAccessSent ? 1u : 0u);
        } else {
            EXPECT_EQ(id.type, 0);
            EXPECT_EQ(id.modelClass, 0);
        }
    }
}

// Leaves out the callback: the class and the access flag must also arrive in the returned value.
// Type 66 gives class 5 with the flag set.
TEST(IdentificationTest, ReportsClassAndAccessFlagWithoutRecorder)
{
    emu::Options o;
    o.typeByte = 66;
    emu::Emulator analyser(o);
    ASSERT_TRUE(analyser.start()) << analyser.errorString().toStdString();
    TEEP device;
    device.Port = analyser.portPath();
    const cfg::Identification id = cfg::IdentifyForAction(device, DeviceAction::Read);
    EXPECT_TRUE(id.proceed);
    EXPECT_EQ(id.modelClass, 5);
    EXPECT_TRUE(id.accessFlag);
    EXPECT_TRUE(id.failure.isEmpty());
}

}  // namespace

// Own main, because a QCoreApplication has to exist while the tests run; as a local here it
// outlives RUN_ALL_TESTS.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
