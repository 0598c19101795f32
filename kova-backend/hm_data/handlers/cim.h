// The handlers of the properties that describe a controller and a NIC function in CIM terms.
#pragma once

#include "kova/model.h"

property_function handle_PortControllerName;
property_function handle_ControllerType;
property_function handle_ProtocolSupported;
property_function handle_MaxSupportedController;
property_function handle_ProtocolIfType;
property_function handle_LinkTechnology;
property_function handle_Tidewell_NICPhysicalHBA_CIM_Capabilities;
property_function handle_EnabledCapabilities;
