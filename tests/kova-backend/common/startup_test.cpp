/*
 * Covers opening and closing the library: the folders it needs, clients sharing one model, failed
 * allocations, and the grouping of iSCSI functions into adapters. The first client builds the
 * model, later ones use it, and the last one to leave frees it. A client that attaches through
 * backend_client_init can also cause a rebuild when the functions or serial numbers have changed.
 */
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/record_store.h"
#include "kova/hierarchy.h"
#include "sim/firmware/identity.h"
#include "sim/firmware/management_service.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

sim::Board iscsi_board()
{
    return board(ChipKind::orvale).iscsi_only();
}

KOVA_status_t last_status()
{
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char message[KOVA_MESSAGE_SIZE];
    KOVA_get_last_status(&code, message);
    return code;
}

TEST(Startup, AHostWithoutAdaptersOpensWithRootAlone)
{
    Host host{std::vector<sim::Board>{}};
    const Library library{host};

    // Opening succeeds without an adapter, and only the last status tells of it. Attaching a
    // client fails, with a status of its own.
    EXPECT_EQ(last_status(), KOVA_STATUS_VELTRIX_ADAPTER_NOT_FOUND);
    EXPECT_THAT(library.children(""), IsEmpty());
    EXPECT_EQ(library.get("KOVAServiceVersion"), "0");
    EXPECT_EQ(backend_client_init(1), KOVA_STATUS_FAILURE);
    EXPECT_EQ(last_status(), KOVA_STATUS_NO_CONTROLLER);
}

TEST(Startup, NeedsTheScratchFolderAndPreparesTheOthers)
{
    Host host{iscsi_board()};
    host.files.remove("/scratch");
    EXPECT_EQ(KOVA_init(), KOVA_STATUS_FAILURE);
    // Closing is accepted even after an opening that failed.
    EXPECT_EQ(KOVA_exit(), KOVA_STATUS_SUCCESS);

    // Writing a file brings the scratch folder back; the folders below it are left for the library
    // to create.
    host.files.write("/scratch/placeholder", "");
    host.files.remove("/etc/banner");
    host.files.remove("/etc/issue.net");
    Library library{host};
    for (const char* folder : {scratch_folder, kova_config_folder, kova_log_folder})
        EXPECT_EQ(host.files.mode(folder), 0744) << folder;

    host.files.write(profile_file.path, "left by another run\n");
    library.restart();
    EXPECT_THAT(host.files.read(profile_file.path), testing::Not(HasSubstr("another run")));
}

TEST(Startup, ClientsShareOneModelAndTheLastOneFreesIt)
{
    Host host{iscsi_board()};
    {
        const Library first{host};
        {
            // Forgets the commands of the first opening, so the empty list below shows that the
            // second client asked the firmware nothing.
            host.firmware().forget_received();
            const Library second{host};
            EXPECT_THAT(host.firmware().received(), IsEmpty());
            EXPECT_EQ(second.set("KOVADebugLevel", "5"), ok());
            second.run("Tidewell0/EventLog/RefreshEventLog");
        }
        // The first client must still find the model after the second has left.
        EXPECT_EQ(first.get("KOVAServiceVersion"), "1.0.99.0");
        EXPECT_EQ(first.get("KOVAHierarchyVersion"), "10.6");
        EXPECT_GT(kova_counter, 0);
    }
    EXPECT_EQ(kova_counter, 0);
    EXPECT_THAT(host.library_log(), HasSubstr("Client disconnecting #1"));
}

// Counts a group and what lies below it, but leaves out nested instances, whose number varies.
// What remains depends on the class alone, so two instances of one class can be compared.
size_t fixed_nodes(node* group)
{
    size_t count = 1;
    for (node* child : children(group))
        count += is_instance(child) ? 0 : fixed_nodes(child);
    return count;
}

// The sizes of the instances in the model, by the place of their class.
void measure_instances(node* group, const std::string& place, std::multimap<std::string, size_t>& sizes)
{
    if (is_instance(group))
        sizes.emplace(place, fixed_nodes(group));
    for (node* child : children(group))
        if (child->node_type == KOVA_NODE_GROUP)
            measure_instances(child, place + "/" + child->node_name, sizes);
}

// Fewer instances than in the complete model are allowed, but each one present must have the full
// size of its class. Instances of one place share that size, so the first entry found will do.
// Each adapter also needs a reference function, and each child with a driver needs a handle.
void expect_whole_instances(const std::multimap<std::string, size_t>& whole)
{
    std::multimap<std::string, size_t> sizes;
    measure_instances(&ROOT, "", sizes);
    for (const auto& [place, size] : sizes) {
        ASSERT_TRUE(whole.contains(place)) << place;
        EXPECT_EQ(size, whole.find(place)->second) << place;
    }
    for (node* adapter : adapters()) {
        EXPECT_TRUE(reference_function(adapter));
        for (node* child : children(adapter))
            EXPECT_TRUE(driver_of(child) == Driver::none || handle_of(child));
    }
}

TEST(Startup, AFailedAllocationLeavesNothingHalfBuilt)
{
    Host host{board(ChipKind::orvale).with_ports(1)};
    host.firmware().set_recording(false);
    std::multimap<std::string, size_t> whole;
    {
        const Library library{host};
        measure_instances(&ROOT, "", whole);
    }

    // Most allocations are the like nodes of a class table, so the steps grow. One that fails the NIC enumeration looks
    // like a vanished function, and has the model rebuilt before KOVA_init returns.
    int refused = 0;
    // The step is 1 up to a skip of 199, 2 from 200 and 3 from 400. The loop ends when the skip
    // lies beyond the last allocation and no fault strikes.
    for (int skip = 0, struck = 1; struck != 0; skip += 1 + skip / 200) {
        SCOPED_TRACE(skip);
        host.user().inject({.calls = user::allocation, .skip = skip});
        const bool open = KOVA_init() == KOVA_STATUS_SUCCESS;
        struck = host.user().faults_struck();
        host.user().clear_faults();

        // Both outcomes are allowed, a refused opening or a whole model, but nothing in between.
        refused += !open;
        if (open) {
            expect_whole_instances(whole);
            KOVA_exit();
        }
        // Holds after a refused opening as well as after a closed one, so no round passes
        // leftovers on to the next.
        ASSERT_EQ(kova_counter, 0);
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(Library{host}.has("Tidewell0/iSCSIPhysicalHBA0/LogicalHBA0"));
}

TEST(IscsiEnumeration, FunctionsOfOneBusAndSerialAreOneAdapter)
{
    Host host{{iscsi_board(), iscsi_board().with_ports(4)}};
    // Both boards now report one serial number, and only their buses tell them apart.
    host.firmware(1).topic<sim::Identity>().serial_number = host.firmware(0).board().serial_number();
    // The driver lists the two functions of the first board and then the four of the second, so
    // index 3 is the second port of the second board.
    host.firmware(1).inject({.opcode = op::common::get_controller_attributes,
                             .function = host.iscsi_driver().functions[3].number,
                             .status = sim::illegal_request});

    const Library library{host};

    EXPECT_THAT(library.children(""), ElementsAre("Tidewell0", "Tidewell1"));
    EXPECT_EQ(library.instances("Tidewell0", iscsi_function_class).size(), 2);
    EXPECT_EQ(library.instances("Tidewell1", iscsi_function_class).size(), 3);
    EXPECT_TRUE(host.firmware(1).topic<sim::ManagementService>().started);

    // The function that did not answer is left out, so the next one is on the third port and in the fifth row.
    const Address address = function_address(find_property(&ROOT, "Tidewell1/iSCSIPhysicalHBA1/LogicalHBA0/IfName"));
    // tw_port_number counts from 1 over both boards: two rows for the first, then the answering
    // and the refusing function, which makes this one 5. phba_port counts from 0 within the
    // adapter and still includes the refused port, hence 2.
    EXPECT_EQ(std::tuple(address.adapter, address.tw_port_number, address.phba_port, address.driver),
              std::tuple(1, 5, 2, Driver::iscsi));
    EXPECT_EQ(get_port_bitmap(1, 1), Driver::none);
    EXPECT_EQ(get_port_bitmap(1, 2), Driver::iscsi);
    EXPECT_EQ(get_port_bitmap(0, 6), Driver::none) << "which would be the third port of the next adapter";
    EXPECT_EQ(get_port_number(&ROOT), -1);
}

TEST(ClientAttach, RebuildsWhenFunctionsOrSerialsChange)
{
    Host host{iscsi_board()};
    const Library library{host};

    const NodeRef adapter = find_group(&ROOT, "Tidewell0");
    // Nothing has changed, so the model is kept and the reference stays valid.
    EXPECT_EQ(backend_client_init(1), KOVA_STATUS_SUCCESS);
    EXPECT_TRUE(adapter.get());

    host.iscsi_driver().functions.pop_back();
    // With 2 as the argument the missing function goes unnoticed; the same change leads to a
    // rebuild in the call with 1.
    EXPECT_EQ(backend_client_init(2), KOVA_STATUS_SUCCESS);
    EXPECT_TRUE(library.has("Tidewell0/iSCSIPhysicalHBA1"));
    EXPECT_EQ(backend_client_init(1), KOVA_STATUS_SUCCESS);
    EXPECT_FALSE(library.has("Tidewell0/iSCSIPhysicalHBA1"));

    // The functions stay the same this time, so the serial number alone has to cause the rebuild.
    host.firmware().topic<sim::Identity>().serial_number = "SWAPPED";
    EXPECT_EQ(backend_client_init(1), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(library.get("Tidewell0/SerialNumber"), "SWAPPED");
}

TEST(ClientAttach, GivesIdleTargetsTheDefaultTimeout)
{
    Host host{iscsi_board(), {.iscsi = Access::legacy_device}};
    host.files.write("/scratch/config/NVQ/kova/savetgt.txt",
                     "Tidewell0,iSCSIPhysicalHBA1,LogicalHBA0,iqn.2026-01.org.example:disks,192.0.2.10,3260,,iqn.host,"
                     "Yes,Yes,None,None,None,,,,,Static,,,,True\n");
    const Library library{host};
    const char* const timeout = "Tidewell0/iSCSIPhysicalHBA1/LogicalHBA0/Target0/ETO";
    // Any value other than the default will do, since it shows that attaching really writes the
    // 30.
    ASSERT_EQ(set_cached(&ROOT, timeout, "99"), KOVA_STATUS_SUCCESS);

    EXPECT_EQ(backend_client_init(1), KOVA_STATUS_SUCCESS);

    EXPECT_STREQ(cached_value(&ROOT, timeout), "30");
    EXPECT_EQ(library.get("Tidewell0/iSCSIPhysicalHBA1/Driver/DriverName"), "tw2iscsi.o");
}

} // namespace
