// Manual endpoint roles, driven rescan by rescan. No request of the service
// wants a role, so these tests put ids in the wanted set themselves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/midi_worker.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::midi_port;

// The error a role status carries while key selection has selected that port's identity.
const char* const key_owns = "Automatic key selection owns this identity; use manual roles first";

// Drives roles by editing impl's wanted set directly, since no provider request produces one.
class MidiRoles : public tessera::test_support::MidiWorker {
protected:
    // The id refers to a role status from an earlier rescan; it takes effect at the next rescan.
    void want(std::uint64_t id) { impl.wanted_roles.insert(id); }

    std::vector<std::uint64_t> role_ids() const {
        std::vector<std::uint64_t> ids;
        for (const MidiRoleStatus& role : impl.role_statuses) {
            ids.push_back(role.id);
        }
        return ids;
    }

    // at() throws when fewer statuses exist, so a missing status fails the test instead of reading
    // out of range.
    const MidiRoleStatus& role(std::size_t index) const { return impl.role_statuses.at(index); }
};

TEST_F(MidiRoles, EveryPresentPortGetsAStatusEvenUnwanted) {
    layer->add_port(midi_port(24, 0, "Keys", "Keys In"));
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    layer->add_port(midi_port(28, 0, "Pads", "Pads In"));
    select(midi_port(28, 0, "Pads", "Pads In"));
    // One pass lists all three ports, even though none is wanted.
    rescan();

    // Numbered in address order; one identity on two ports gets two ids.
    ASSERT_EQ(role_ids(), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(role(0).identity, role(1).identity);
    EXPECT_EQ(role(0).name, "Keys: Keys In");
    for (const MidiRoleStatus& status : impl.role_statuses) {
        EXPECT_FALSE(status.wanted);
        EXPECT_EQ(status.token, 0u);
    }
    EXPECT_EQ(role(0).error, "");
    EXPECT_EQ(role(2).error, key_owns) << "a selected identity, even when not wanted";
    // No id is wanted, so no role endpoint opens, the selected port's included.
    EXPECT_TRUE(impl.roles.empty());
}

TEST_F(MidiRoles, AWantedIdOpensItsPortUntilTheTableChanges) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    layer->add_port(midi_port(24, 0, "Keys", "Keys In"));
    rescan();
    // Id 2 is the port at address 24, the second in address order.
    want(2);
    rescan();
    ASSERT_EQ(role_ids(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(role(1).wanted);
    const DeviceToken token = role(1).token;
    ASSERT_NE(token, 0u);
    EXPECT_EQ(role(0).token, 0u);
    // Exactly one input is open on that port and none on the other one.
    EXPECT_EQ(layer->open_inputs(24, 0), 1);
    EXPECT_EQ(router_devices(), std::vector<DeviceToken>{token});

    // An unchanged topology keeps the id and the open role.
    rescan();
    EXPECT_EQ(role_ids(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(role(1).token, token);

    // Once the topology moves, its messages are stale until the next rescan closes it.
    layer->add_port(midi_port(30, 0, "Pads", "Pads In"));
    EXPECT_EQ(layer->send(24, 0, {0x90, 60, 100}), 1);
    // The message is counted as stale and the router accepts nothing.
    EXPECT_EQ(impl.status_report().stale, 1u);
    EXPECT_EQ(router.stats().accepted, 0u);

    // The rescan after the change closes the role and empties the wanted set. It numbers the three
    // ports afresh from 3, so ids are never reused.
    rescan();
    EXPECT_TRUE(impl.roles.empty());
    EXPECT_TRUE(impl.wanted_roles.empty());
    EXPECT_EQ(role_ids(), (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_TRUE(router.catalog().empty());
    // The port's input is closed as well.
    EXPECT_EQ(layer->open_inputs(24, 0), 0);
}

TEST_F(MidiRoles, ARoleWhoseInputFailedReopensInTheSamePass) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    rescan();
    want(1);
    rescan();
    const DeviceToken before = role(0).token;
    ASSERT_NE(before, 0u);
    // Marks the open input on that port as failed; 1 is the count the fake layer reports.
    ASSERT_EQ(layer->fail(20, 0), 1);
    // The same pass closes the failed endpoint and opens a new one, giving a new token and one
    // close.
    rescan();
    EXPECT_NE(role(0).token, 0u);
    EXPECT_NE(role(0).token, before);
    EXPECT_EQ(router_devices(), std::vector<DeviceToken>{role(0).token});
    EXPECT_EQ(impl.status_report().endpoints_closed, 1u);
}

TEST_F(MidiRoles, AFailedOpeningBecomesTheRolesError) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    // The fake layer refuses every open of this port from now on.
    layer->set_open_result(20, 0, tessera::test_support::FakeMidiPortLayer::OpenResult::refused);
    rescan();
    want(1);
    rescan();
    // Same text as the provider reports for a port that is in use.
    EXPECT_EQ(role(0).error, "MIDI endpoint could not be opened (possibly in use)");
    EXPECT_EQ(role(0).token, 0u);
    EXPECT_TRUE(router.catalog().empty());
}

TEST_F(MidiRoles, SelectingTheIdentityHandsThePortToKeySelection) {
    const MidiPort keys = midi_port(20, 0, "Keys", "Keys In");
    layer->add_port(keys);
    rescan();
    want(1);
    rescan();
    const DeviceToken role_token = role(0).token;
    ASSERT_NE(role_token, 0u);

    select(keys);
    // Selecting the identity clears the wanted set at once, before any rescan.
    EXPECT_TRUE(impl.wanted_roles.empty());
    rescan();
    EXPECT_TRUE(impl.roles.empty());
    EXPECT_EQ(role(0).error, key_owns);
    EXPECT_FALSE(role(0).wanted);
    EXPECT_EQ(role(0).token, 0u);
    // The key-selected endpoint now owns the port and is the only router device.
    const DeviceToken key_token = token_of(midi_endpoint_identity(keys));
    EXPECT_NE(key_token, 0u);
    EXPECT_EQ(router_devices(), std::vector<DeviceToken>{key_token});
}

TEST_F(MidiRoles, AWantedIdKeepsNothingOpenWhileSelectedOrOnceUnwanted) {
    const MidiPort keys = midi_port(20, 0, "Keys", "Keys In");
    layer->add_port(keys);
    rescan();
    // Selected and still wanted: key selection wins, and no role opens.
    select(keys);
    // Wanting the id after the selection keeps it wanted, unlike the earlier case where the
    // selection came second.
    want(1);
    rescan();
    EXPECT_TRUE(impl.roles.empty());
    EXPECT_EQ(role(0).error, key_owns);
    EXPECT_TRUE(role(0).wanted);

    // With the selection cleared, the still-wanted id opens its role on the next pass.
    impl.select_ports({});
    rescan();
    ASSERT_NE(role(0).token, 0u);
    // An id that is no longer wanted closes its role on the next pass.
    impl.wanted_roles.clear();
    rescan();
    EXPECT_TRUE(impl.roles.empty());
    EXPECT_EQ(role(0).token, 0u);
    EXPECT_TRUE(router.catalog().empty());
}

TEST_F(MidiRoles, TheExitPathClosesRolesAndEmptiesTheirStatuses) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    rescan();
    want(1);
    rescan();
    ASSERT_NE(role(0).token, 0u);
    // After this call TearDown's finish does nothing more.
    finish();
    EXPECT_TRUE(impl.roles.empty());
    // The exit path clears the role statuses as well as closing the roles.
    EXPECT_TRUE(impl.role_statuses.empty());
    EXPECT_TRUE(router.catalog().empty());
}

}  // namespace
}  // namespace orvane::host_input
