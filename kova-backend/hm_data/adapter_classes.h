// The builders of the adapter-level classes. Each builds one instance under `parent`, as build_instance does.
#pragma once

#include "kova/model.h"

node* initialize_Tidewell(node* parent, const Origin& origin = {});

node* initialize_LinkConfig(node* parent, const Origin& origin = {});
node* initialize_Profile(node* parent, const Origin& origin = {});
node* initialize_Profile_Protocol(node* parent, const Origin& origin = {});
node* initialize_ActiveProfile_Port(node* parent, const Origin& origin = {});
node* initialize_ActiveProfile_Port_Function(node* parent, const Origin& origin = {});
node* initialize_ConfiguredProfile_Port(node* parent, const Origin& origin = {});
node* initialize_ConfiguredProfile_Port_Function(node* parent, const Origin& origin = {});

node* initialize_NICPhysicalHBA(node* parent, const Origin& origin = {});
node* initialize_NICLogicalHBA(node* parent, const Origin& origin = {});

node* initialize_NCSIStaticConfiguration(node* parent, const Origin& origin = {});
node* initialize_NCSIDynamicConfiguration(node* parent, const Origin& origin = {});
node* initialize_ExtFATModule(node* parent, const Origin& origin = {});
node* initialize_ExtFATMode(node* parent, const Origin& origin = {});
node* initialize_EventLogEntry(node* parent, const Origin& origin = {});
