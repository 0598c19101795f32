// The builders of a physical port's classes. Each builds one instance under `parent`, as build_instance does.
#pragma once

#include "kova/model.h"

node* initialize_PortDiscoveryAndConfiguration(node* parent, const Origin& origin = {});

// The parent is a port's ChannelManagement group.
node* initialize_Channel(node* parent, const Origin& origin = {});
