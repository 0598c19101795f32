// The builders of a physical port's classes. Each builds one instance under `parent`, as build_instance does.
#pragma once

#include "kova/model.h"

node* initialize_PortDiscoveryAndConfiguration(node* parent, const Origin& origin = {});

// The parent is a port's ChannelManagement group.
node* initialize_Channel(node* parent, const Origin& origin = {});

// The parent is the setting group that the name starts with.
node* initialize_AdministratorPGSetting_PG(node* parent, const Origin& origin = {});
node* initialize_PeerPGSetting_PG(node* parent, const Origin& origin = {});
node* initialize_OperationalPGSettings_PG(node* parent, const Origin& origin = {});
node* initialize_AdministratorTLVSetting_ApplicationTLV(node* parent, const Origin& origin = {});
node* initialize_PeerTLVSetting_ApplicationTLV(node* parent, const Origin& origin = {});
node* initialize_OperationalTLVSettings_ApplicationTLV(node* parent, const Origin& origin = {});
