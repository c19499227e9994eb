// What the panel's controls do when the user moves or clicks them: the field each knob, fader
// and combo-box code writes and what it runs after, the MIDI they queue, the buttons' actions,
// momentary and toggling note buttons, and group writes that meet a busy lock.

#include <array>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "BindingRig.h"
#include "CPlayerKeyboard.h"
#include "RFader.h"
#include "StructureHolder.h"

using namespace std::chrono_literals;
using namespace bindingrig;

namespace
{
using S = MInstrumentSettings;
using G = MGroupSettings;

// Then: what a row's move is expected to trigger besides the field write. expectedCounts turns it
// into counter increments, which are checked only after one rendered block.
enum class Then
{
    nothing,
    apply, // one applySettings (and its settingsChanged)
    update // one MGroup::update per listed group
};

// The positions each knob and fader row is moved to, and a row's expected field value (or
// controller value, or bend) at each of them. 0.99 tells truncation from rounding.
constexpr std::array<double, 5> kPositions{0.0, 0.25, 0.5, 0.99, 1.0};
using Values = std::array<double, kPositions.size()>;

// One row of the knob and fader table: a code (with its group list) and what it writes.
struct KnobRow
{
    std::string code; // "" for a text code, set by hand
    std::string list; // attribute "9" of group codes
    // At most one of the three field pointers is set per row. A row with none (the bend,
    // controller and no-op codes) is expected to leave every record field unchanged.
    float S::*settingsFloat = nullptr;
    int32_t S::*settingsInt = nullptr;
    float G::*groupFloat = nullptr;
    Values values{}; // the field's value (or the controller's, or the bend) at kPositions
    Then then = Then::nothing;
    // bend: the move is expected to leave pitchBend alone until a block renders. After the block,
    // pitchBend equals the row's value and pitchRatioTarget equals bendRatio of it.
    bool bend = false;
    // controller: the index the move queues as a control change on channel 1 (status 0xb0). -1
    // means the move queues no MIDI at all.
    int controller = -1;
};

// The other builders call this one with a null float pointer and then set their own pointer. Code,
// values and then are therefore filled in one place.
KnobRow settingsFloatRow (int code, float S::*field, Values values, Then then)
{
    KnobRow row;
    row.code = std::to_string (code);
    row.settingsFloat = field;
    row.values = values;
    row.then = then;
    return row;
}

KnobRow settingsIntRow (int code, int32_t S::*field, Values values, Then then)
{
    KnobRow row = settingsFloatRow (code, nullptr, values, then);
    row.settingsInt = field;
    return row;
}

KnobRow groupRow (int code, float G::*field, Values values, Then then, std::string list)
{
    KnobRow row = settingsFloatRow (code, nullptr, values, then);
    row.groupFloat = field;
    row.list = std::move (list);
    return row;
}

// A code-only row keeps all-zero values and Then::nothing. The test then expects no field, count
// or event change unless the caller also sets bend or controller.
KnobRow codeOnlyRow (std::string code)
{
    KnobRow row;
    row.code = std::move (code);
    return row;
}

// Each Values array is the field's linear map of kPositions. For example, volume is -30 + 36·p, so
// 0.25 gives -21 and 0.99 gives -30 + 35.64 = 5.64.
std::vector<KnobRow> knobRows()
{
    // Decibels from -30 to +6, pans from -1 to 1.
    const Values volume{-30.0, -21.0, -12.0, 5.64, 6.0};
    // Pan is -1 + 2·p: 0.25 gives -0.5 and 0.99 gives 0.98.
    const Values pan{-1.0, -0.5, 0.0, 0.98, 1.0};
    const Values unit{0.0, 0.25, 0.5, 0.99, 1.0};
    const Values milliseconds{0.0, 250.0, 500.0, 990.0, 1000.0};
    // The first block expects an apply per move; glideTime and lfoDepth write their field without
    // one. lfoRate is 0.02 + 20·p, so 0.25 gives 5.02 and 0.99 gives 19.82.
    std::vector<KnobRow> rows{
        settingsFloatRow (2, &S::volume, volume, Then::apply),
        settingsFloatRow (3, &S::pan, pan, Then::apply),
        // 0.02 Hz at the bottom.
        settingsFloatRow (4, &S::lfoRate, {0.02, 5.02, 10.02, 19.82, 20.02}, Then::apply),
        settingsFloatRow (6, &S::reverbSend, unit, Then::apply),
        settingsFloatRow (10, &S::filterCutoff, unit, Then::apply),
        settingsFloatRow (400, &S::distortionDrive, unit, Then::apply),
        settingsFloatRow (401, &S::distortionGain, unit, Then::apply),
        settingsFloatRow (402, &S::distortionMix, unit, Then::apply),
        settingsFloatRow (405, &S::delayTime, unit, Then::apply),
        settingsFloatRow (406, &S::delayFeedback, unit, Then::apply),
        settingsFloatRow (407, &S::delayMix, unit, Then::apply),
        settingsFloatRow (408, &S::chorusFrequency, unit, Then::apply),
        settingsFloatRow (409, &S::chorusMod, unit, Then::apply),
        settingsFloatRow (410, &S::chorusMix, unit, Then::apply),
        settingsFloatRow (411, &S::reverbSize, unit, Then::apply),
        settingsFloatRow (412, &S::reverbDamping, unit, Then::apply),
        settingsFloatRow (413, &S::reverbWidth, unit, Then::apply),
        settingsFloatRow (414, &S::reverbMix, unit, Then::apply),
        settingsFloatRow (1, &S::glideTime, milliseconds, Then::nothing),
        settingsFloatRow (5, &S::lfoDepth, unit, Then::nothing),
        // Whole decibels and velocities, cut toward zero.
        settingsIntRow (7, &S::velocityRange, {-60.0, -45.0, -30.0, 0.0, 0.0}, Then::apply),
        settingsIntRow (8, &S::velocityOffset, {-30.0, -22.0, -15.0, 0.0, 0.0}, Then::apply),
        settingsIntRow (11, &S::fixedVelocity, {0.0, 31.0, 63.0, 125.0, 127.0}, Then::nothing),
    };
    // Code "9" is the bend. It uses the pan map, so 0.5 is no bend and 0.25 is a bend of -0.5. It
    // writes no settings field.
    KnobRow bend = codeOnlyRow ("9");
    bend.bend = true;
    bend.values = pan;
    rows.push_back (bend);

    // The eight group rows are repeated once per list, giving 32 rows. The empty list is expected
    // to write the current group; the others write the groups that listedGroups gives.
    for (const char* list : {"", "5", "6", "4"})
    {
        // The envelope scale is 2·p, so 0.99 gives 1.98.
        const Values scale{0.0, 0.5, 1.0, 1.98, 2.0};
        rows.push_back (groupRow (100, &G::volume, volume, Then::update, list));
        rows.push_back (groupRow (101, &G::attack, scale, Then::update, list));
        rows.push_back (groupRow (102, &G::decay, scale, Then::update, list));
        rows.push_back (groupRow (103, &G::sustain, scale, Then::update, list));
        rows.push_back (groupRow (104, &G::release, scale, Then::update, list));
        rows.push_back (groupRow (105, &G::releaseDecay, milliseconds, Then::update, list));
        rows.push_back (groupRow (106, &G::pan, pan, Then::update, list));
        // Semitones.
        rows.push_back (groupRow (107, &G::tune, {-12.0, -6.0, 0.0, 11.76, 12.0}, Then::nothing, list));
    }

    // Codes 200 and 327 become controllers 0 and 127 through code - 200. The value is 127·p
    // rounded: 0.25 → 31.75 → 32 and 0.99 → 125.73 → 126. fixedVelocity truncates the same
    // products to 31 and 125.
    for (const int code : {200, 327})
    {
        // Controller values, rounded.
        KnobRow row = codeOnlyRow (std::to_string (code));
        row.controller = code - 200;
        row.values = {0.0, 32.0, 64.0, 126.0, 127.0};
        rows.push_back (row);
    }
    // Each numbered code here is one past the last code of its range in this table. The empty
    // string becomes the text-code row. All keep zero values and are expected to write, count and
    // queue nothing.
    for (const char* code : {"12", "108", "328", "415", ""})
        rows.push_back (codeOnlyRow (code));
    return rows;
}

// With group 1 ("Strings") current: the groups each list names.
std::vector<int> listedGroups (const std::string& list)
{
    // This mapping fixes which group indices the test expects each list to touch. Any other list,
    // including the empty one, yields only the current group.
    if (list == "5")
        return {0, 2};
    if (list == "6")
        return {1, 2};
    if (list == "4")
        return {2};
    return {1};
}

// A knob and a fader per row, in row order.
std::string tableLayout (const std::vector<KnobRow>& rows)
{
    // All knobs are added before all faders, in row order. So panel.knobs[i] and panel.faders[i]
    // both belong to rows[i].
    LayoutWriter layout;
    for (const char* kind : {"knob", "fader"})
        for (const auto& row : rows)
        {
            LayoutWriter::Attributes attributes;
            // An empty code adds no "2" attribute, so that control gets no code from the layout.
            if (!row.code.empty())
                attributes.push_back ({"2", row.code});
            // Only group rows carry "9". An empty list is still written, as an attribute with an
            // empty value.
            if (row.groupFloat != nullptr)
                attributes.push_back ({"9", row.list});
            layout.add (kind, attributes);
        }
    return layout.text();
}

// Values no position of any row writes, so that every write shows.
void markFields (BindingRig& rig)
{
    // These sentinels are set before the baseline is taken. Any field a position writes then
    // differs from the baseline, and records equality catches stray writes.
    auto& s = rig.engine().settings;
    s.glideTime = 777.0f;
    s.volume = -77.0f;
    s.pan = 0.77f;
    s.lfoRate = 7.7f;
    s.lfoDepth = 0.77f;
    s.reverbSend = 0.777f;
    // With the reverb's own switch on, a send leaves the reverb's fields as they are.
    s.reverbEnable = 1;
    s.filterCutoff = 0.777f;
    for (auto* unitField : {&s.distortionDrive, &s.distortionGain, &s.distortionMix, &s.delayTime,
                            &s.delayFeedback, &s.delayMix, &s.chorusFrequency, &s.chorusMod, &s.chorusMix,
                            &s.reverbSize, &s.reverbDamping, &s.reverbWidth, &s.reverbMix})
        *unitField = 0.777f;
    s.velocityRange = 7;
    s.velocityOffset = 7;
    s.fixedVelocity = 77;
    // Every group gets the same sentinels. A write to a group outside the row's list therefore
    // shows up in the comparison.
    for (auto& group : rig.engine().groups)
    {
        auto& g = group->settings;
        g.volume = -7.0f;
        g.attack = g.decay = g.sustain = g.release = 7.0f;
        g.releaseDecay = 7.0f;
        g.pan = 0.7f;
        g.tune = 7.0f;
    }
}

// The ratio of a bend: the cents table's entry for the bend in whole cents.
double bendRatio (float bend)
{
    // A bend of ±1 spans ±2 semitones. For example, a bend of 0.5 is 1 semitone, which is 100
    // cents and a ratio of 2^(100/1200) ≈ 1.0595. trunc drops fractional cents toward zero.
    const float semitones = 2.0f * bend;
    return std::exp2 (std::trunc (100.0f * semitones) / 1200.0);
}

Counts expectedCounts (const Counts& before, const KnobRow& row)
{
    // expectedCounts starts from the counts before the move. apply adds one to both applied and
    // settingsChanges. update adds one per listed group to updated. nothing leaves the counts
    // equal.
    Counts after = before;
    if (row.then == Then::apply)
    {
        ++after.applied;
        ++after.settingsChanges;
    }
    if (row.then == Then::update)
        for (const int g : listedGroups (row.list))
            ++after.updated[size_t (g)];
    return after;
}
} // namespace

// Every row is moved on its knob and on its fader to each of the five positions. Each move is
// checked in two stages: the records and queued MIDI right after the move, then the counts,
// records, controller and bend after one block.
TEST (Bindings, KnobAndFaderCodesWriteTheirFieldRunTheirDerivationAndQueueTheirController)
{
    const auto rows = knobRows();
    BindingRig rig (tableLayout (rows));
    auto& panel = rig.panel();
    // tableLayout adds one knob and one fader per row. Both counts must therefore equal the row
    // count, or indexing by row would be off.
    ASSERT_EQ (panel.knobs.size(), int (rows.size()));
    ASSERT_EQ (panel.faders.size(), int (rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].code.empty())
        {
            // A text code never comes from a layout; one set by hand reads as text all the same.
            panel.knobs[int (i)]->getProperties().set ("2", "2");
            panel.faders[int (i)]->getProperties().set ("2", "2");
        }

    // The sentinels go in before the baseline, so the baseline holds them and each position is
    // compared against them.
    markFields (rig);
    // Group 1 is current so that the empty list resolves to group 1, as listedGroups assumes.
    rig.engine().currentGroup = &rig.group (1);
    const Records baseline = rig.records();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const KnobRow& row = rows[i];
        for (const bool fader : {false, true})
            for (size_t p = 0; p < kPositions.size(); ++p)
            {
                const double position = kPositions[p];
                const double want = row.values[p];
                SCOPED_TRACE (testing::Message()
                              << "code " << (row.code.empty() ? "text" : row.code) << " list \"" << row.list
                              << "\" " << (fader ? "fader" : "knob") << " at " << position);
                // Each position starts again from the baseline, so writes from earlier rows or
                // positions never add up.
                rig.restore (baseline);
                // The bend sentinels make a bend write visible. They also show that the non-bend
                // rows leave pitchBend alone, even after the block.
                storeField (rig.engine().pitchBend, 0.3f);
                storeField (rig.engine().pitchRatioTarget, 5.0f);
                auto* knob = panel.knobs[int (i)];
                auto* handle = panel.faders[int (i)];
                // 0.75 is not one of kPositions. Parking both controls there silently means each
                // move below is a real value change that notifies. takeQueued then drops anything
                // queued before the move.
                knob->setValue (0.75, juce::dontSendNotification);
                handle->setValue (0.75f, false, false);
                rig.takeQueued();
                const Counts before = rig.counts();

                // A fader's value is a float, widened: its fields may differ from the knob's in
                // the last float digits.
                if (fader)
                    handle->setValue (float (position), false, true);
                else
                    knob->setValue (position, juce::sendNotificationSync);

                // The written field near its value, and nothing else changed.
                const Records written = rig.records();
                Records expected = baseline;
                // The tolerance is relative for values above 1. For example, the 1000 ms position
                // allows 0.01, while unit values allow 1e-5.
                const double tolerance = 1e-5 * std::max (1.0, std::abs (want));
                if (row.settingsFloat != nullptr)
                {
                    EXPECT_NEAR (written.settings.*row.settingsFloat, want, tolerance);
                    // The exact written float is copied into expected, so the equality below
                    // checks only that nothing else changed.
                    expected.settings.*row.settingsFloat = written.settings.*row.settingsFloat;
                }
                if (row.settingsInt != nullptr)
                    expected.settings.*row.settingsInt = int32_t (want);
                if (row.groupFloat != nullptr)
                    for (const int g : listedGroups (row.list))
                    {
                        EXPECT_NEAR (written.groups[size_t (g)].*row.groupFloat, want, tolerance)
                            << "group " << g;
                        expected.groups[size_t (g)].*row.groupFloat =
                            written.groups[size_t (g)].*row.groupFloat;
                    }
                // The records must be equal as a whole: only the row's own field (or the listed
                // groups' field) may differ from the baseline.
                EXPECT_TRUE (written == expected);

                auto events = rig.takeQueued();
                if (row.controller >= 0)
                {
                    // A controller row must queue exactly one control change carrying the rounded
                    // value. Every other row must queue nothing.
                    EXPECT_EQ (bytesOf (events),
                               (std::vector<std::array<int, 3>>{{0xb0, row.controller, int (want)}}));
                }
                else
                {
                    EXPECT_TRUE (events.empty());
                }
                // The bend waits for the audio thread.
                EXPECT_EQ (rig.engine().pitchBend, 0.3f);

                // The queued events, put back, and one block.
                for (const auto& e : events)
                    rig.engine().midiQueue.push (e);
                rig.renderBlock();
                // The counts are checked only after the block. An apply or update may therefore
                // happen either at the move or while the block renders.
                EXPECT_TRUE (rig.counts() == expectedCounts (before, row));
                EXPECT_TRUE (rig.records() == expected);
                if (row.controller >= 0)
                {
                    // After the block, the controller's stored value matches the queued byte.
                    EXPECT_EQ (int (rig.engine().controllerValues[size_t (row.controller)]), int (want));
                }
                if (row.bend)
                {
                    EXPECT_NEAR (rig.engine().pitchBend, want, tolerance);
                    // Both the bend and the ratio derived from it change only after the block, per
                    // the check on pitchBend before it.
                    EXPECT_NEAR (rig.engine().pitchRatioTarget, bendRatio (float (want)), 1e-6);
                }
                else
                {
                    // Non-bend rows keep the 0.3 sentinel across the block.
                    EXPECT_EQ (rig.engine().pitchBend, 0.3f);
                }
            }
    }

    // A group code without a group writes nothing.
    rig.restore (baseline);
    // With no current group, group rows with an empty list have no target.
    rig.engine().currentGroup = nullptr;
    const Counts before = rig.counts();
    // Only group rows with an empty list are moved here. Both their knob and fader at 0.9 must
    // leave the records and counts as they were.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].groupFloat != nullptr && rows[i].list.empty())
        {
            panel.knobs[int (i)]->setValue (0.9, juce::sendNotificationSync);
            panel.faders[int (i)]->setValue (0.9f, false, true);
        }
    EXPECT_TRUE (rig.records() == baseline);
    EXPECT_TRUE (rig.counts() == before);
}

// Each combo is picked at its first and last item. The index must land in the settings field, or
// in groups 0 and 2 for group codes. Only some codes expect an apply.
TEST (Bindings, ComboCodesWriteTheChosenIndex)
{
    struct Row
    {
        int code;
        int32_t S::*settings;
        int32_t G::*group;
        const char* first;
        const char* last;
        // lastValue: the field value the last item is expected to write, given explicitly per row.
        // The first item always writes 0 in this test.
        int32_t lastValue;
        // applies: whether a pick is expected to cost one applySettings and one settingsChanged.
        bool applies;
    };
    const Row rows[] = {
        {1, &S::interpolationQuality, nullptr, "Low", "High", 2, false},
        {2, &S::velocityCurve, nullptr, "Normal", "Strong", 2, false},
        {3, &S::playMode, nullptr, "Poly", "Legato", 2, false},
        {4, &S::lfoShape, nullptr, "Triangle", "Exponent", 4, true},
        {5, &S::lfoDestination, nullptr, "None", "Pan", 3, false},
        {6, &S::lfoAmountSource, nullptr, "None", "Velocity", 3, false},
        {7, &S::filterType, nullptr, "None", "High Pass", 2, true},
        {100, nullptr, &G::selectionMode, "Always", "Manual", 5, false},
        {101, nullptr, &G::articulation, "Stack", "Total Random", 3, false},
        {102, nullptr, &G::outputPair, "1", "16", 15, false},
        {200, &S::delaySyncLeft, nullptr, "Use time", "1/64 Triplet (1/96)", 13, true},
        {201, &S::delaySyncRight, nullptr, "Use time", "1/64 Triplet (1/96)", 13, true},
    };
    LayoutWriter layout;
    for (const auto& row : rows)
        layout.add ("Combo", {{"2", std::to_string (row.code)}, {"9", "5"}});
    // Codes 8 and 103 without a list, plus one combo with no attributes. The check below expects
    // all three to be built without items.
    layout.add ("Combo", {{"2", "8"}});
    layout.add ("Combo", {{"2", "103"}});
    layout.add ("Combo", {});
    BindingRig rig (layout.text());
    auto& combos = rig.panel().comboBoxes;
    // The combos come in layout order: the table rows first, then the three extra combos.
    ASSERT_EQ (combos.size(), int (std::size (rows)) + 3);

    // Values no item writes.
    auto& s = rig.engine().settings;
    // 99 is a value no item writes, so both index 0 and the last index show as changes.
    for (auto* field :
         {&s.interpolationQuality, &s.velocityCurve, &s.playMode, &s.lfoShape, &s.lfoDestination,
          &s.lfoAmountSource, &s.filterType, &s.delaySyncLeft, &s.delaySyncRight})
        *field = 99;
    for (auto& group : rig.engine().groups)
        group->settings.selectionMode = group->settings.articulation = group->settings.outputPair = 99;
    const Records baseline = rig.records();

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const Row& row = rows[i];
        auto& combo = *combos[int (i)];
        for (const bool last : {false, true})
        {
            SCOPED_TRACE (testing::Message() << "code " << row.code << (last ? " last" : " first"));
            rig.restore (baseline);
            // Clearing the selection silently means picking index 0 is a real change that
            // notifies.
            combo.setSelectedId (0, juce::dontSendNotification);
            const Counts before = rig.counts();
            const int index = last ? combo.getNumItems() - 1 : 0;
            // The first and last item texts pin the item order, so the index-to-value expectation
            // applies to the intended items.
            ASSERT_EQ (combo.getItemText (index), juce::String (last ? row.last : row.first));
            combo.setSelectedItemIndex (index, juce::sendNotificationSync);

            Records expected = baseline;
            const int32_t value = last ? row.lastValue : 0;
            if (row.settings != nullptr)
                expected.settings.*row.settings = value;
            else
                for (const int g : {0, 2})
                    expected.groups[size_t (g)].*row.group = value;
            EXPECT_TRUE (rig.records() == expected);

            Counts after = before;
            if (row.applies)
            {
                ++after.applied;
                ++after.settingsChanges;
            }
            EXPECT_TRUE (rig.counts() == after);
            // Combo picks never queue MIDI.
            EXPECT_TRUE (rig.takeQueued().empty());
        }
    }

    // Codes without a list, and no code: items put in by hand write nothing.
    rig.restore (baseline);
    const Counts before = rig.counts();
    // These combos are the three extras after the table rows.
    for (int i = int (std::size (rows)); i < combos.size(); ++i)
    {
        EXPECT_EQ (combos[i]->getNumItems(), 0);
        // Items added by hand give a pick something to select. A pick of index 1 still writes and
        // counts nothing.
        combos[i]->addItem ("x", 1);
        combos[i]->addItem ("y", 2);
        combos[i]->setSelectedItemIndex (1, juce::sendNotificationSync);
    }
    EXPECT_TRUE (rig.records() == baseline);
    EXPECT_TRUE (rig.counts() == before);
}

// A pick is posted asynchronously. A refresh lands before it and clears the selection, because the
// fields hold a value no item shows. The late notification must then write nothing.
TEST (Bindings, AComboPickThatArrivesAfterARefreshClearedTheSelectionWritesNothing)
{
    LayoutWriter layout;
    layout.add ("Combo", {{"2", "1"}});
    layout.add ("Combo", {{"2", "102"}});
    BindingRig rig (layout.text());
    auto& quality = *rig.panel().comboBoxes[0];
    auto& pair = *rig.panel().comboBoxes[1];

    // The framework delivers a pick from the list later; a refresh comes first.
    struct Delivered : juce::ComboBox::Listener
    {
        // The listener counts deliveries, so the test knows when both async notifications have
        // arrived.
        void comboBoxChanged (juce::ComboBox*) override { ++count; }
        int count = 0;
    } delivered;
    quality.addListener (&delivered);
    pair.addListener (&delivered);
    // Async notification defers the change message until messages are dispatched.
    quality.setSelectedItemIndex (1, juce::sendNotificationAsync);
    pair.setSelectedItemIndex (3, juce::sendNotificationAsync);
    // 20 matches no item of either combo, so the refresh is expected to clear both selections to
    // -1.
    storeField (rig.engine().settings.interpolationQuality, 20);
    storeField (rig.group (0).settings.outputPair, 20);
    rig.editor().refreshAllControls();
    EXPECT_EQ (quality.getSelectedItemIndex(), -1);
    EXPECT_EQ (pair.getSelectedItemIndex(), -1);
    // The test pumps until both async notifications have run, then checks that the fields still
    // hold 20.
    ASSERT_TRUE (pumpUntil ([&] { return delivered.count == 2; }, 2s));
    quality.removeListener (&delivered);
    pair.removeListener (&delivered);
    EXPECT_EQ (rig.engine().settings.interpolationQuality, 20);
    EXPECT_EQ (rig.group (0).settings.outputPair, 20);
}

// Button codes 1 and 2 open a menu, code 3 opens a chooser, and code 11 launches the layout's
// website. Codes 8 and 12, no code, and a hand-set text code do nothing. No action loads, queues
// MIDI or writes a field.
TEST (Bindings, ButtonsOpenMenusAndChoosersAndLaunchTheWebsite)
{
    LayoutWriter layout;
    layout.rootAttributes = {{"website", "https://example.org/kit"}};
    // x is code·20 and the width is 18, so no two buttons overlap and each mouse click lands on
    // its own button.
    for (const int code : {1, 2, 3, 11, 8, 12})
        layout.add ("Button", {{"x", std::to_string (code * 20)},
                               {"y", "100"},
                               {"width", "18"},
                               {"height", "18"},
                               {"2", std::to_string (code)}});
    layout.add ("Button", {{"x", "300"}, {"y", "100"}, {"width", "18"}, {"height", "18"}});
    BindingRig rig (layout.text());
    auto& editor = rig.editor();
    auto& buttons = rig.panel().buttons;
    ASSERT_EQ (buttons.size(), 7);
    juce::StringArray launched;
    // The launcher records each address and reports success, so the clicks can be checked without
    // an external browser.
    editor.webLauncher = [&] (const juce::String& address)
    {
        launched.add (address);
        return true;
    };
    int choosers = 0;
    // The chooser launcher only counts calls. editor.isChooserShowing is checked separately below.
    editor.chooserLauncher = [&] (auto&&...) { ++choosers; };
    const Records before = rig.records();
    // nothingElse checks that no load has started, no job is pending, no MIDI is queued and no
    // field has changed since the start.
    const auto nothingElse = [&]
    {
        EXPECT_FALSE (rig.processor().isLoading());
        EXPECT_FALSE (rig.processor().hasPendingJobs());
        EXPECT_TRUE (rig.takeQueued().empty());
        EXPECT_TRUE (rig.records() == before);
    };

    // The menus open asynchronously at their button.
    for (int i : {0, 1})
    {
        // dismissAllActiveMenus returns true only if a menu was open. That shows the click opened
        // one.
        rig.mouse.click (*buttons[i]);
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "code " << i + 1;
        pumpMessages (20ms);
        nothingElse();
    }

    // Code 3 (third button) is expected to start exactly one chooser.
    rig.mouse.click (*buttons[2]);
    EXPECT_EQ (choosers, 1);
    EXPECT_TRUE (editor.isChooserShowing());
    nothingElse();

    // Code 11 (fourth button) launches the website address from the layout's root attributes.
    rig.mouse.click (*buttons[3]);
    EXPECT_EQ (launched, juce::StringArray ("https://example.org/kit"));
    // Without a website, and for codes without an action or no code at all, nothing happens.
    rig.panel().website = {};
    for (int i : {3, 4, 5, 6})
        rig.mouse.click (*buttons[i]);
    // A text code never comes from a layout; one set by hand opens nothing either.
    buttons[6]->getProperties().set ("2", "https://example.org/text");
    rig.mouse.click (*buttons[6]);
    // Still one launch: none of the later clicks launched anything.
    EXPECT_EQ (launched.size(), 1);
    // False here means no click after the first two opened a menu.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    nothingElse();
}

// Codes 4 and 5 step back and forward through the instrument files. They stop at either end
// instead of wrapping.
TEST (Bindings, PreviousAndNextInstrumentButtonsLoadTheNeighbourInTheList)
{
    LayoutWriter layout;
    layout.add ("Button", {{"x", "0"}, {"y", "100"}, {"2", "4"}});
    layout.add ("Button", {{"x", "60"}, {"y", "100"}, {"2", "5"}});
    const std::string text = layout.text();
    // A second instrument is built from the same layout, so after a load the new panel has the
    // same two buttons at the same indices.
    BindingRig rig (text, {threeGroupInstrument (text, "Second")});
    CHLV& processor = rig.processor();
    const auto files = processor.getInstrumentFiles();
    ASSERT_EQ (files.size(), 2);
    ASSERT_EQ (processor.getCurrentProgramIndex(), 0);

    // Each click waits for any load and for the rebuilt panel, so the next click reaches the new
    // panel's button.
    const auto clickAndWait = [&] (int button)
    {
        rig.mouse.click (*rig.panel().buttons[button]);
        ASSERT_TRUE (rig.rig.waitForLoads());
        pumpMessages (20ms); // the new panel is built
    };
    // Index 0 is already first, so the previous button keeps the path.
    clickAndWait (0); // before the first: nothing
    EXPECT_EQ (processor.getCurrentInstrumentPath(), files[0].getFullPathName());
    clickAndWait (1);
    EXPECT_EQ (processor.getCurrentInstrumentPath(), files[1].getFullPathName());
    EXPECT_EQ (processor.getCurrentProgramIndex(), 1);
    // Index 1 is the last of two files, so the next button keeps the path.
    clickAndWait (1); // past the last: nothing
    EXPECT_EQ (processor.getCurrentInstrumentPath(), files[1].getFullPathName());
    clickAndWait (0);
    EXPECT_EQ (processor.getCurrentInstrumentPath(), files[0].getFullPathName());
}

// Codes 6 and 7 move the current group back and forward, and the new group becomes the only active
// one. There is no wrapping, and no current group counts as before the first. The test also covers
// moves while the structure is held and while a block is rendering.
TEST (Bindings, PreviousAndNextGroupButtonsSoloTheNeighbourWithoutWrapping)
{
    LayoutWriter layout;
    layout.add ("Button", {{"x", "0"}, {"y", "100"}, {"2", "6"}});
    layout.add ("Button", {{"x", "60"}, {"y", "100"}, {"2", "7"}});
    BindingRig rig (layout.text());
    auto& engine = rig.engine();
    auto& previous = *rig.panel().buttons[0];
    auto& next = *rig.panel().buttons[1];
    MGroup* const g0 = &rig.group (0);
    MGroup* const g1 = &rig.group (1);
    MGroup* const g2 = &rig.group (2);

    struct Step
    {
        MGroup* current;
        juce::Button* button;
        MGroup* expected; // null: nothing changes
    };
    // From g0, previous changes nothing. From no group, next picks g0 and previous changes
    // nothing. From g2, next changes nothing (no wrap).
    const Step steps[] = {
        {g0, &previous, nullptr}, {nullptr, &next, g0}, {nullptr, &previous, nullptr},
        {g1, &next, g2},          {g2, &next, nullptr}, {g2, &previous, g1},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "from group " << (step.current ? step.current->name : "none"));
        // Each step starts with g0 and g1 active. An unchanged step must leave exactly that list.
        engine.deactivateAllGroups();
        engine.activateGroup (g0);
        engine.activateGroup (g1);
        engine.currentGroup = step.current;
        rig.mouse.click (*step.button);
        if (step.expected == nullptr)
        {
            EXPECT_EQ (engine.currentGroup, step.current);
            EXPECT_EQ (engine.activeGroups, (std::vector<MGroup*>{g0, g1}));
        }
        else
        {
            EXPECT_EQ (engine.currentGroup, step.expected);
            // A successful move solos the new group.
            EXPECT_EQ (engine.activeGroups, std::vector<MGroup*>{step.expected});
        }
    }

    // Two clicks while a load holds the structure move two groups once it ends, and no
    // further than the last.
    for (const int clicks : {2, 3})
    {
        engine.currentGroup = g0;
        {
            // While the holder is in scope, the clicks are expected not to move the current group.
            StructureHolder hold (engine);
            for (int i = 0; i < clicks; ++i)
                rig.mouse.click (next);
            EXPECT_EQ (engine.currentGroup, g0);
        }
        // owedWorkTimer runs while work is owed. Once it stops, every owed click has landed.
        ASSERT_TRUE (pumpUntil ([&] { return !rig.editor().isTimerRunning (CHLVGUI::owedWorkTimer); }, 2s));
        // Two clicks from g0 reach g2. Three would go past the last group, so they also stop at
        // g2.
        EXPECT_EQ (engine.currentGroup, g2) << clicks << " clicks";
    }

    // A click while a block renders waits for it; a second click meanwhile steps on from there.
    engine.currentGroup = g0;
    std::atomic<bool> holding{false}, release{false};
    std::thread audio (
        [&]
        {
            // The thread holds the processor's callback lock, as a rendering block would, until
            // release is set.
            const juce::ScopedLock block (rig.processor().getCallbackLock());
            holding = true;
            while (!release)
                std::this_thread::sleep_for (1ms);
        });
    // The clicks must come only after the lock is held. Otherwise they could land at once.
    while (!holding)
        std::this_thread::yield();
    rig.mouse.click (next);
    rig.mouse.click (next);
    // Both clicks are expected to wait while the lock is held.
    EXPECT_EQ (engine.currentGroup, g0);
    release = true;
    audio.join();
    ASSERT_TRUE (pumpUntil ([&] { return !rig.editor().isTimerRunning (CHLVGUI::owedWorkTimer); }, 2s));
    // The waiting clicks apply in order: g0 → g1 → g2.
    EXPECT_EQ (engine.currentGroup, g2);
}

// Code 9 only flags the release. The voices stay sounding until the audio thread's next block
// releases them, and nothing is queued as MIDI.
TEST (Bindings, PanicFastReleasesEveryPlayingVoiceAtTheNextBlock)
{
    LayoutWriter layout;
    layout.add ("Button", {{"x", "0"}, {"y", "100"}, {"2", "9"}});
    BindingRig rig (layout.text());
    juce::MidiBuffer notes;
    // Two note-ons in one block give two playing, unreleased voices.
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (100)), 0);
    notes.addEvent (juce::MidiMessage::noteOn (1, 64, uint8_t (100)), 0);
    rig.renderBlockOnAudioThread (notes);
    const auto playing = [&]
    {
        int n = 0;
        for (auto& voice : rig.engine().voices)
            n += voice->isPlaying() && !voice->isReleased() ? 1 : 0;
        return n;
    };
    const int sounding = playing();
    ASSERT_EQ (sounding, 2);

    rig.mouse.click (*rig.panel().buttons[0]);
    // Right after the click, nothing is released yet.
    EXPECT_EQ (playing(), sounding); // the audio thread releases them
    EXPECT_TRUE (rig.takeQueued().empty());
    rig.renderBlockOnAudioThread();
    EXPECT_EQ (playing(), 0);
}

// Codes 100 and 101 write a group flag from the button's toggle state. A plain button always
// writes 0. Code 102 activates or deactivates the listed groups.
TEST (Bindings, GroupButtonsWriteTheToggleStateOfToggleAndPlainButtons)
{
    // Per code, a toggling and a plain button, each on groups 0 and 2.
    LayoutWriter layout;
    int x = 0;
    for (const char* code : {"100", "101", "102"})
        for (const char* toggles : {"1", "0"})
        {
            // "3" chooses toggling ("1") or plain ("0"). The list "5" makes every button act on
            // groups 0 and 2.
            layout.add ("Button",
                        {{"x", std::to_string (x)}, {"y", "100"}, {"3", toggles}, {"2", code}, {"9", "5"}});
            x += 60;
        }
    BindingRig rig (layout.text());
    auto& engine = rig.engine();
    auto& buttons = rig.panel().buttons;
    MGroup* const g0 = &rig.group (0);
    MGroup* const g1 = &rig.group (1);
    MGroup* const g2 = &rig.group (2);

    // flags gathers one field from groups 0, 1 and 2, so a write to group 1 would show.
    const auto flags = [&] (int32_t G::*field) {
        return std::vector<int32_t>{g0->settings.*field, g1->settings.*field, g2->settings.*field};
    };
    // Button 0 (code 100) drives releaseTrigger and button 2 (code 101) drives disabled. The plain
    // twin of each is the next button.
    for (const auto& [index, field] : {std::pair{0, &G::releaseTrigger}, std::pair{2, &G::disabled}})
    {
        SCOPED_TRACE (index);
        auto& toggling = *buttons[index];
        auto& plain = *buttons[index + 1];
        const Counts before = rig.counts();
        rig.mouse.click (toggling);
        EXPECT_TRUE (toggling.getToggleState());
        // The first click turns the toggle on, so groups 0 and 2 get 1 and group 1 keeps 0.
        EXPECT_EQ (flags (field), (std::vector<int32_t>{1, 0, 1}));
        rig.mouse.click (toggling);
        EXPECT_EQ (flags (field), (std::vector<int32_t>{0, 0, 0}));

        // A plain button reads as off, whatever a refresh showed on it.
        for (auto& group : engine.groups)
            group->settings.*field = 1;
        // Showing on does not matter: the plain button's click writes 0 to groups 0 and 2, leaving
        // group 1 at 1.
        plain.setToggleState (true, juce::dontSendNotification);
        rig.mouse.click (plain);
        EXPECT_EQ (flags (field), (std::vector<int32_t>{0, 1, 0}));
        // Flag writes cost no apply or update.
        EXPECT_TRUE (rig.counts() == before);
        for (auto& group : engine.groups)
            group->settings.*field = 0;
    }

    // 102: on activates the listed groups, off deactivates them; the current group stays.
    engine.deactivateAllGroups();
    engine.activateGroup (g1);
    engine.currentGroup = g1;
    auto& toggling = *buttons[4];
    auto& plain = *buttons[5];
    // Forcing the toggle off means the click turns it on, which activates.
    toggling.setToggleState (false, juce::dontSendNotification);
    int changes = rig.counts().activeGroupsChanges;
    rig.mouse.click (toggling);
    EXPECT_EQ (engine.activeGroups, (std::vector<MGroup*>{g1, g0, g2}));
    // Two notifications, one for each newly activated group. g1 stays first in the list.
    EXPECT_EQ (rig.counts().activeGroupsChanges, changes + 2);
    // Already active: neither listed twice nor notified.
    toggling.setToggleState (false, juce::dontSendNotification);
    changes = rig.counts().activeGroupsChanges;
    rig.mouse.click (toggling);
    EXPECT_EQ (engine.activeGroups, (std::vector<MGroup*>{g1, g0, g2}));
    EXPECT_EQ (rig.counts().activeGroupsChanges, changes);
    // This click turns the toggle off, which deactivates g0 and g2.
    rig.mouse.click (toggling);
    EXPECT_EQ (engine.activeGroups, std::vector<MGroup*>{g1});
    // This turns the toggle on again, so the plain button below has active groups to remove.
    rig.mouse.click (toggling);
    plain.setToggleState (true, juce::dontSendNotification);
    // The plain button reads as off, so it deactivates g0 and g2 even though it shows on.
    rig.mouse.click (plain);
    EXPECT_EQ (engine.activeGroups, std::vector<MGroup*>{g1});
    EXPECT_EQ (engine.currentGroup, g1);
    EXPECT_TRUE (rig.takeQueued().empty());
}

// Codes 200 to 204 switch an effect on and off, each switch costing one apply. Plain buttons with
// the same codes write nothing.
TEST (Bindings, EffectSwitchesFollowTogglingButtonsOnly)
{
    struct Row
    {
        int code;
        int32_t S::*field;
    };
    const Row rows[] = {{200, &S::distortionEnable},
                        {201, &S::delayEnable},
                        {202, &S::chorusEnable},
                        {203, &S::reverbEnable},
                        {204, &S::cabinetEnable}};
    LayoutWriter layout;
    int x = 0;
    for (const auto& row : rows)
        for (const char* toggles : {"1", "0"})
        {
            // Each code gets a toggling button, then a plain one, 25 pixels apart so clicks do not
            // overlap.
            layout.add ("Button", {{"x", std::to_string (x)},
                                   {"y", "100"},
                                   {"width", "20"},
                                   {"height", "20"},
                                   {"3", toggles},
                                   {"2", std::to_string (row.code)}});
            x += 25;
        }
    BindingRig rig (layout.text());
    auto& buttons = rig.panel().buttons;
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].code);
        auto& field = rig.engine().settings.*rows[i].field;
        // Buttons come in pairs per row: index 2i is the toggling one and 2i + 1 the plain one.
        auto& toggling = *buttons[int (2 * i)];
        auto& plain = *buttons[int (2 * i + 1)];
        field = 0;
        Counts expected = rig.counts();
        for (const int32_t state : {1, 0})
        {
            rig.mouse.click (toggling);
            // Each toggle click, on or off, adds one apply and one settingsChanged.
            ++expected.applied;
            ++expected.settingsChanges;
            EXPECT_EQ (field, state);
            EXPECT_TRUE (rig.counts() == expected);
        }
        // A plain button changes nothing, whatever state it shows.
        const Records before = rig.records();
        // The plain button is clicked once while showing on and once while showing off. Neither
        // click may change records or counts.
        for (const bool shown : {true, false})
        {
            plain.setToggleState (shown, juce::dontSendNotification);
            rig.mouse.click (plain);
        }
        EXPECT_TRUE (rig.records() == before);
        EXPECT_TRUE (rig.counts() == expected);
    }
}

// The note buttons' note attribute as the layout gives it, and what a press sends.
TEST (Bindings, NoteButtonsPlayOnlyNotesOneTo127)
{
    struct Row
    {
        const char* attribute; // nullptr: absent
        int note;              // 0: sends nothing
    };
    // An absent attribute sends nothing, and "0" plays 60. Attributes above 127 or below 0 send
    // nothing.
    const Row rows[] = {{nullptr, 0}, {"0", 60}, {"60", 60}, {"127", 127}, {"128", 0}, {"300", 0}, {"-5", 0}};
    LayoutWriter layout;
    int x = 0;
    // All toggling buttons are added first, then all momentary ones, in row order. The momentary
    // twin of row i is therefore at the row count plus i.
    for (const char* toggles : {"1", "0"})
        for (const auto& row : rows)
        {
            LayoutWriter::Attributes attributes{{"x", std::to_string (x)}, {"y", "100"},   {"width", "20"},
                                                {"height", "20"},          {"3", toggles}, {"2", "10"}};
            if (row.attribute != nullptr)
                attributes.push_back ({"10", row.attribute});
            layout.add ("Button", attributes);
            x += 25;
        }
    BindingRig rig (layout.text());
    auto& buttons = rig.panel().buttons;
    ASSERT_EQ (buttons.size(), 2 * int (std::size (rows)));

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const int n = rows[i].note;
        // A playable note sends a note-on at velocity 100 on channel 1 (0x90), then a note-off at
        // velocity 0 (0x80).
        const auto expected = n == 0 ? std::vector<std::array<int, 3>>{}
                                     : std::vector<std::array<int, 3>>{{0x90, n, 100}, {0x80, n, 0}};
        SCOPED_TRACE (rows[i].attribute != nullptr ? rows[i].attribute : "absent");
        // Toggling: on at the first click, off at the second.
        auto& toggling = *buttons[int (i)];
        rig.mouse.click (toggling);
        rig.mouse.click (toggling);
        EXPECT_EQ (bytesOf (rig.takeQueued()), expected);
        // Momentary: on while held.
        auto& momentary = *buttons[int (std::size (rows) + i)];
        rig.mouse.press (momentary);
        rig.mouse.release (momentary);
        // Leaving the editor clears hover, so the next row's clicks start from a normal button
        // state.
        rig.mouse.leave (rig.editor());
        EXPECT_EQ (bytesOf (rig.takeQueued()), expected);
    }
}

TEST (Bindings, MomentaryNoteButtonsSendOnlyWhilePressedAndShowOnTheKeyboard)
{
    for (const bool keyboard : {false, true})
    {
        SCOPED_TRACE (keyboard ? "with a keyboard" : "without a keyboard");
        LayoutWriter layout;
        // Two buttons on note 64 test that pressing one shows the note on the other.
        layout.add ("Button", {{"x", "0"}, {"y", "0"}, {"2", "10"}, {"10", "64"}});
        layout.add ("Button", {{"x", "60"}, {"y", "0"}, {"2", "10"}, {"10", "64"}});
        if (keyboard)
            layout.add ("keyboard", {{"y", "150"}, {"width", "500"}, {"height", "60"}});
        BindingRig rig (layout.text());
        auto& button = *rig.panel().buttons[0];
        auto& twin = *rig.panel().buttons[1];
        auto& keys = rig.panel().keyboardState;

        // Hovering sends nothing.
        rig.mouse.move (button);
        // Hover only changes the button state.
        EXPECT_EQ (button.getState(), juce::Button::buttonOver);
        rig.mouse.leave (rig.editor());
        EXPECT_TRUE (rig.takeQueued().empty());

        rig.mouse.press (button);
        EXPECT_EQ (bytesOf (rig.takeQueued()), (std::vector<std::array<int, 3>>{{0x90, 64, 100}}));
        // The keyboard state shows the note only when the layout has a keyboard.
        EXPECT_EQ (keys.isNoteOn (1, 64), keyboard);
        // Every button of the note shows it, without sending it again.
        EXPECT_TRUE (pumpUntil ([&] { return twin.getState() == juce::Button::buttonDown; }, 2s));
        EXPECT_TRUE (rig.takeQueued().empty());

        rig.mouse.release (button);
        EXPECT_EQ (bytesOf (rig.takeQueued()), (std::vector<std::array<int, 3>>{{0x80, 64, 0}}));
        // After the release the key is off with or without a keyboard.
        EXPECT_FALSE (keys.isNoteOn (1, 64));
        EXPECT_TRUE (pumpUntil ([&] { return twin.getState() == juce::Button::buttonNormal; }, 2s));
        rig.mouse.leave (rig.editor());

        // Two clicks, two notes.
        rig.mouse.click (button);
        rig.mouse.click (button);
        rig.mouse.leave (rig.editor());
        EXPECT_EQ (bytesOf (rig.takeQueued()),
                   (std::vector<std::array<int, 3>>{
                       {0x90, 64, 100}, {0x80, 64, 0}, {0x90, 64, 100}, {0x80, 64, 0}}));

        // The clicks' own notes show on the buttons first (posted to the editor); the host's
        // come with the editor's next tick.
        dispatchPendingMessages();

        // Shown while "reflecting": a display of incoming MIDI, never a note of its own.
        for (const auto state : {juce::Button::buttonDown, juce::Button::buttonNormal})
        {
            // While the name is "reflecting", a state change is display only and is expected to
            // queue no note.
            button.setName ("reflecting");
            button.setState (state);
            button.setName ({});
        }
        juce::MidiBuffer host;
        host.addEvent (juce::MidiMessage::noteOn (1, 64, uint8_t (90)), 0);
        // A host note-on goes through the audio thread. The button is expected to show it after
        // some pumping.
        rig.renderBlockOnAudioThread (host);
        EXPECT_TRUE (pumpUntil ([&] { return button.getState() == juce::Button::buttonDown; }, 2s));
        host.clear();
        host.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
        rig.renderBlockOnAudioThread (host);
        EXPECT_TRUE (pumpUntil ([&] { return button.getState() == juce::Button::buttonNormal; }, 2s));
        // Host notes and reflected states queue nothing.
        EXPECT_TRUE (rig.takeQueued().empty());
    }
}

// A held momentary note must not hang: rebuilding the panel through a load, or closing the editor,
// must queue its note-off.
TEST (Bindings, AHeldNoteButtonSendsItsNoteOffWhenTheEditorClosesOrThePanelIsRebuilt)
{
    LayoutWriter layout;
    layout.add ("Button", {{"x", "0"}, {"y", "0"}, {"2", "10"}, {"10", "64"}});
    layout.add ("keyboard", {{"y", "150"}, {"width", "500"}, {"height", "60"}});
    const std::string text = layout.text();
    BindingRig rig (text, {threeGroupInstrument (text, "Second")});
    const auto files = rig.processor().getInstrumentFiles();

    // Through a load that ends under the mouse.
    rig.mouse.press (*rig.panel().buttons[0]);
    // The load is started with the button still pressed. The panel it rebuilds replaces the
    // pressed button.
    rig.processor().loadInstrument (1, {}, {}, false);
    ASSERT_TRUE (rig.rig.waitForLoads());
    ASSERT_TRUE (pumpUntil (
        [&] { return rig.processor().getCurrentInstrumentPath() == files[1].getFullPathName(); }, 2s));
    pumpMessages (20ms);
    auto events = bytesOf (rig.takeQueued());
    ASSERT_FALSE (events.empty());
    // The queue starts with the press's note-on and ends with the note-off the rebuild sent.
    EXPECT_EQ (events.front(), (std::array<int, 3>{0x90, 64, 100}));
    EXPECT_EQ (events.back(), (std::array<int, 3>{0x80, 64, 0}));
    // The new panel's keyboard does not show the key held.
    EXPECT_FALSE (rig.panel().keyboardState.isNoteOn (1, 64));
    rig.mouse.release (*rig.panel().buttons[0]);
    rig.mouse.leave (rig.editor());
    // The queue is drained so the close check below sees only its own events.
    rig.takeQueued();

    // Through the editor's close.
    rig.mouse.press (*rig.panel().buttons[0]);
    // Closing while pressed must also queue the note-off.
    rig.rig.closeEditor();
    events = bytesOf (rig.takeQueued());
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.front(), (std::array<int, 3>{0x90, 64, 100}));
    EXPECT_EQ (events.back(), (std::array<int, 3>{0x80, 64, 0}));
}

// Group writes from knob, fader, combo and buttons are held back while the structure is held and
// land later, once each, with the latest value. Settings writes land at once. A refresh or a newer
// direct move must not be overwritten by owed values.
TEST (Bindings, GroupWritesThatMeetABusyLockLandLaterWithTheLatestValue)
{
    LayoutWriter layout;
    // These controls are a knob on code 101, a fader on 106, a combo on 101 and a toggling button
    // on 100, all on list "5". Then come a toggling button on 102 with list "2", and a knob on
    // settings code 2 at x 300.
    layout.add ("knob", {{"2", "101"}, {"9", "5"}});
    layout.add ("fader", {{"2", "106"}, {"9", "5"}});
    layout.add ("Combo", {{"2", "101"}, {"9", "5"}});
    layout.add ("Button", {{"x", "100"}, {"y", "100"}, {"3", "1"}, {"2", "100"}, {"9", "5"}});
    layout.add ("Button", {{"x", "200"}, {"y", "100"}, {"3", "1"}, {"2", "102"}, {"9", "2"}});
    layout.add ("knob", {{"x", "300"}, {"2", "2"}});
    BindingRig rig (layout.text());
    auto& engine = rig.engine();
    auto& panel = rig.panel();
    auto& editor = rig.editor();
    MGroup& g0 = rig.group (0);
    MGroup& g2 = rig.group (2);
    const Counts before = rig.counts();

    {
        StructureHolder hold (engine);
        panel.knobs[0]->setValue (0.2, juce::sendNotificationSync);
        panel.knobs[0]->setValue (0.7, juce::sendNotificationSync);
        panel.faders[0]->setValue (0.1f, false, true);
        panel.faders[0]->setValue (0.9f, false, true);
        panel.comboBoxes[0]->setSelectedItemIndex (1, juce::sendNotificationSync);
        panel.comboBoxes[0]->setSelectedItemIndex (3, juce::sendNotificationSync);
        // Three clicks leave the toggle on, so the releaseTrigger expected below is 1.
        rig.mouse.click (*panel.buttons[0]);
        rig.mouse.click (*panel.buttons[0]);
        rig.mouse.click (*panel.buttons[0]);
        rig.mouse.click (*panel.buttons[1]);
        // Settings codes take no lock.
        panel.knobs[1]->setValue (1.0, juce::sendNotificationSync);
        // The code-2 knob at 1.0 writes 6 dB at once, per the volume row.
        EXPECT_EQ (engine.settings.volume, 6.0f);
        EXPECT_EQ (g0.settings.attack, 1.0f);
        EXPECT_EQ (g0.settings.releaseTrigger, 0);
        EXPECT_EQ (engine.activeGroups.size(), 1u);
        EXPECT_TRUE (editor.isTimerRunning (CHLVGUI::owedWorkTimer));
        // Even after 120 ms, the group writes are still owed while the holder is in scope.
        pumpMessages (120ms); // still held: still owed
        EXPECT_EQ (g0.settings.attack, 1.0f);
    }
    ASSERT_TRUE (pumpUntil ([&] { return !editor.isTimerRunning (CHLVGUI::owedWorkTimer); }, 2s));
    for (MGroup* g : {&g0, &g2})
    {
        // The latest values win: the knob's 0.7 gives attack 2·0.7 = 1.4, the fader's 0.9f gives
        // pan (0.9 - 0.5)·2 ≈ 0.8, and the combo's last pick gives articulation 3.
        EXPECT_EQ (g->settings.attack, float (2.0 * 0.7));
        EXPECT_EQ (g->settings.pan, float ((double (0.9f) - 0.5) * 2.0));
        EXPECT_EQ (g->settings.articulation, 3);
        EXPECT_EQ (g->settings.releaseTrigger, 1);
    }
    // The list "2" button's owed activation appends group 1 after g0.
    EXPECT_EQ (engine.activeGroups, (std::vector<MGroup*>{&g0, &rig.group (1)}));
    // Each owed knob and fader derived once, with its latest value.
    Counts expected = before;
    // Each group gets two updates, one for the knob and one for the fader, even though each was
    // moved twice. The single apply comes from the volume knob.
    expected.updated[0] += 2;
    expected.updated[2] += 2;
    ++expected.applied;
    ++expected.settingsChanges;
    // Activation notifications are taken as counted rather than predicted.
    expected.activeGroupsChanges = rig.counts().activeGroupsChanges;
    EXPECT_TRUE (rig.counts() == expected);

    // A refresh between the write's owing and its landing leaves the control where the user put
    // it.
    {
        StructureHolder hold (engine);
        // The knob at 0.3 is owed, not written.
        panel.knobs[0]->setValue (0.3, juce::sendNotificationSync);
    }
    editor.refreshAllControls();
    // The refresh must not snap the knob back to the group's current attack.
    EXPECT_EQ (panel.knobs[0]->getValue(), 0.3);
    ASSERT_TRUE (pumpUntil ([&] { return !editor.isTimerRunning (CHLVGUI::owedWorkTimer); }, 2s));
    // The owed 0.3 lands as attack 2·0.3.
    EXPECT_EQ (g0.settings.attack, float (0.6));
    EXPECT_EQ (panel.knobs[0]->getValue(), 0.3);

    // A move that lands at once is newer than the value the knob still owed.
    {
        StructureHolder hold (engine);
        // The knob at 0.2 (attack 0.4) is owed.
        panel.knobs[0]->setValue (0.2, juce::sendNotificationSync);
    }
    panel.knobs[0]->setValue (0.6, juce::sendNotificationSync);
    // The direct move lands at once as 2·0.6.
    EXPECT_EQ (g0.settings.attack, float (1.2));
    pumpMessages (120ms);
    // The older owed 0.2 must not land afterwards and overwrite 1.2.
    EXPECT_EQ (g0.settings.attack, float (1.2));

    // Activation also waits for a block in progress.
    engine.deactivateAllGroups();
    engine.activateGroup (&g0);
    // Forcing the toggle off means the click below activates.
    panel.buttons[1]->setToggleState (false, juce::dontSendNotification);
    std::atomic<bool> holding{false}, release{false};
    std::thread audio (
        [&]
        {
            const juce::ScopedLock block (rig.processor().getCallbackLock());
            holding = true;
            while (!release)
                std::this_thread::sleep_for (1ms);
        });
    while (!holding)
        std::this_thread::yield();
    // The click comes while the thread holds the callback lock, so the activation is expected to
    // wait.
    rig.mouse.click (*panel.buttons[1]);
    EXPECT_EQ (engine.activeGroups, std::vector<MGroup*>{&g0});
    release = true;
    audio.join();
    // After the lock is released, the owed activation adds group 1 behind g0.
    ASSERT_TRUE (pumpUntil ([&] { return engine.activeGroups.size() == 2; }, 2s));
    EXPECT_EQ (engine.activeGroups[1], &rig.group (1));
}

// applyControlValue is called directly with values no control could produce. NaN and infinity must
// write nothing, and huge values must clamp integer fields instead of overflowing.
TEST (Bindings, ValuesBeyondAControlsRangeWriteDefinedFields)
{
    BindingRig rig (LayoutWriter().text());
    auto& editor = rig.editor();
    auto& s = rig.engine().settings;
    s.fixedVelocity = 5;
    s.velocityRange = 5;
    const Records before = rig.records();

    // No number writes nothing.
    for (const double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        // Code 11 writes an integer field and code 2 a float one. Neither may take a non-finite
        // value.
        editor.applyControlValue ({}, 11, x);
        editor.applyControlValue ({}, 2, x);
    }
    EXPECT_TRUE (rig.records() == before);

    // Integer fields saturate.
    editor.applyControlValue ({}, 11, 1.0e12);
    editor.applyControlValue ({}, 7, -1.0e12);
    // 1e12 is far beyond int32 range, so fixedVelocity saturates to INT32_MAX and velocityRange to
    // INT32_MIN.
    EXPECT_EQ (s.fixedVelocity, INT32_MAX);
    EXPECT_EQ (s.velocityRange, INT32_MIN);
}
