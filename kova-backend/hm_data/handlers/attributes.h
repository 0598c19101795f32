// The handlers of the adapter's attributes: status, versions, temperature and PCI Express link.
#pragma once

#include "kova/model.h"

property_function handle_IsSecureJumperEnabled;
property_function handle_Panoryx;
property_function handle_ControllerStatus;
property_function handle_tw_controller_properties;
property_function handle_tw_controller_additional_properties;
property_function handle_tw_temperature;
property_function handle_PCIExpressLinkSpeed;
property_function handle_PCIExpressBusWidth;
property_function handle_FFVName;
