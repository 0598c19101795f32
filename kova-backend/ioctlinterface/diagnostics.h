// The commands for tests, core dumps and the 10GBASE-T PHY.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/base_t.h"
#include "wire/diagnostics.h"

inline constexpr Command<IOCTL_LOWLEVEL_GET_LOOPBACK_MODE_PARAMS> ioctl_get_loopbackmode{
    op::low_level::get_loopback_mode, Path::caller};
inline constexpr Command<IOCTL_LOWLEVEL_SET_LOOPBACK_MODE_PARAMS> ioctl_set_loopbackmode{
    op::low_level::set_loopback_mode, Path::caller};
inline constexpr Command<IOCTL_LOWLEVEL_LOOPBACK_TEST_PARAMS> ioctl_loop_back_test{op::low_level::loopback_test,
                                                                                   Path::caller};
inline constexpr Command<IOCTL_LOWLEVEL_HOST_DDR_DMA_PARAMS> ioctl_ddr_dma_test{op::low_level::host_ddr_dma,
                                                                                Path::chip};
inline constexpr Command<IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS> ioctl_get_coredump_props{
    op::low_level::get_coredump_properties, Path::caller};
inline constexpr Command<IOCTL_LOWLEVEL_GET_COREDUMP_COMPONENT_PROPERTIES_PARAMS> ioctl_get_coredump_comp_props{
    op::low_level::get_coredump_component_properties, Path::caller};
inline constexpr Command<IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PROPERTIES_PARAMS> ioctl_get_coredump_seg_props{
    op::low_level::get_coredump_segment_properties, Path::caller};
inline constexpr SizedCommand<IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PARAMS> ioctl_get_coredump_seg{
    op::low_level::get_coredump_segment, Path::caller};

inline constexpr Command<GET_10GBASET_STATS_PARAMS> ioctl_get_baseT_stats{op::phy_diagnostics::get_statistics,
                                                                          Path::caller};
inline constexpr Command<GET_10GBASET_STATS_PARAMS_V1> ioctl_get_baseT_stats_v1{op::phy_diagnostics::get_statistics,
                                                                                Path::caller, version_1};
inline constexpr Command<GET_10GBASET_NVPVALUE_PARAMS> ioctl_get_nvp_value{op::phy_diagnostics::get_nvp, Path::caller};
inline constexpr Command<SET_10GBASET_NVPVALUE_PARAMS> ioctl_set_nvp_value{op::phy_diagnostics::set_nvp, Path::caller};
inline constexpr Command<RUN_TDR_PARAMS> ioctl_run_tdr_test{op::phy_diagnostics::run_tdr, Path::caller};
inline constexpr Command<RUN_10GBASET_SELFTEST_PARAMS> ioctl_run_selftest{op::phy_diagnostics::run_self_test,
                                                                          Path::caller};
