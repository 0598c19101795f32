// The initiator's IP interface: addresses, gateways, configuration methods and the state of its port.
#pragma once

#include "ima_api/types.h"

typedef struct IMA_NETWORK_PORTAL_PROPERTIES {
    IMA_IP_ADDRESS ipAddress;
    IMA_OID associatedLnp;
    IMA_BYTE reserved[32];
} IMA_NETWORK_PORTAL_PROPERTIES;
static_assert(sizeof(IMA_NETWORK_PORTAL_PROPERTIES) == 68, "IMA_NETWORK_PORTAL_PROPERTIES");

enum { IMA_VMW_IPV6_ADDRESS_STATIC = 1, IMA_VMW_IPV6_ADDRESS_DHCP = 2, IMA_VMW_IPV6_AUTOCONF = 3 };

typedef struct IMA_VMW_IPV6_ADDRESS {
    IMA_BYTE ipv6Adddress[16];
    IMA_UINT32 ipv6PrefixLength;
    IMA_UINT32 ipv6AddressType;
} IMA_VMW_IPV6_ADDRESS;

typedef struct IMA_VMW_NW_PORTAL_PROPERTIES {
    IMA_BYTE ipv4Address[4];
    IMA_UINT32 ipv6AddressCount;
    IMA_VMW_IPV6_ADDRESS ipv6AddressList[3];
} IMA_VMW_NW_PORTAL_PROPERTIES;
static_assert(sizeof(IMA_VMW_NW_PORTAL_PROPERTIES) == 80, "IMA_VMW_NW_PORTAL_PROPERTIES");

typedef struct IMA_IP_PROPERTIES {
    IMA_BOOL ipConfigurationMethodSettable;
    IMA_BOOL dhcpConfigurationEnabled;
    IMA_BOOL subnetMaskSettable;
    IMA_BOOL subnetMaskValid;
    IMA_IP_ADDRESS subnetMask;
    IMA_BOOL defaultGatewaySettable;
    IMA_BOOL defaultGatewayValid;
    IMA_IP_ADDRESS defaultGateway;
    IMA_BOOL primaryDnsServerAddressSettable;
    IMA_BOOL primaryDnsServerAddressValid;
    IMA_IP_ADDRESS primaryDnsServerAddress;
    IMA_BOOL alternateDnsServerAddressSettable;
    IMA_BOOL alternateDnsServerAddressValid;
    IMA_IP_ADDRESS alternateDnsServerAddress;
    IMA_BYTE reserved[64];
} IMA_IP_PROPERTIES;
static_assert(sizeof(IMA_IP_PROPERTIES) == 184, "IMA_IP_PROPERTIES");

typedef struct IMA_VMW_IP_PROPERTIES {
    IMA_BOOL ipv4EnableSettable;
    IMA_BOOL ipv4Enabled;
    IMA_BOOL ipv4ConfigurationMethodSettable;
    IMA_BOOL dhcpv4ConfigurationEnabled;
    IMA_BOOL ipv4subnetMaskSettable;
    IMA_BOOL ipv4subnetMaskValid;
    IMA_IP_ADDRESS ipv4subnetMask;
    IMA_BOOL defaultGateway4Settable;
    IMA_BOOL defaultGateway4Valid;
    IMA_IP_ADDRESS defaultGateway4;
    IMA_BOOL ipv6Supported;
    IMA_BOOL ipv6EnableSettable;
    IMA_BOOL ipv6Enabled;
    IMA_BOOL ipv6prefixLengthSettable;
    IMA_BOOL ipv6prefixLengthValid;
    IMA_UINT32 ipv6prefixLength;
    IMA_BOOL dhcpv6ConfigurationMethodSettable;
    IMA_BOOL dhcpv6ConfigurationEnabled;
    IMA_BOOL linkLocalConfigurationMethodSettable;
    IMA_BOOL linkLocalAutoConfigEnabled;
    IMA_BOOL routerAdvConfigurationMethodSettable;
    IMA_BOOL routerAdvConfigurationEnabled;
    IMA_UINT32 ipv6MaxStaticAddressesSupported;
    IMA_BOOL defaultGateway6Settable;
    IMA_BOOL defaultGateway6Valid;
    IMA_IP_ADDRESS defaultGateway6;
    IMA_BOOL primaryDnsServerAddressSettable;
    IMA_BOOL primaryDnsServerAddressValid;
    IMA_IP_ADDRESS primaryDnsServerAddress;
    IMA_BOOL alternateDnsServerAddressSettable;
    IMA_BOOL alternateDnsServerAddressValid;
    IMA_IP_ADDRESS alternateDnsServerAddress;
    IMA_BYTE reserved[128];
} IMA_VMW_IP_PROPERTIES;
static_assert(sizeof(IMA_VMW_IP_PROPERTIES) == 336, "IMA_VMW_IP_PROPERTIES");

typedef IMA_UINT32 IMA_VMW_IPV6_CONFIG_METHOD;
enum {
    IMA_VMW_IPV6_CONFIG_METHOD_DHCP = 1,
    IMA_VMW_IPV6_CONFIG_METHOD_ROUTER_ADVERTISEMENT = 2,
    IMA_VMW_IPV6_CONFIG_METHOD_AUTO_LINK_LOCAL = 3,
};

typedef IMA_UINT32 IMA_VMW_ADDRESS_OPERATION;
enum { IMA_VMW_ADDRESS_REMOVE = 0, IMA_VMW_ADDRESS_ADD = 1 };

typedef IMA_UINT32 IMA_VMW_NP_CONFIG_ERROR;

typedef IMA_UINT32 IMA_NETWORK_PORT_STATUS;
enum { IMA_NETWORK_PORT_STATUS_WORKING = 0, IMA_NETWORK_PORT_STATUS_DISCONNECTED = 4 };

// LNP.
IMA_API IMA_STATUS IMA_GetNetworkPortalOidList(IMA_OID oid, IMA_OID_LIST** list);

// LHBA, LNP.
IMA_API IMA_STATUS IMA_VMW_GetNetworkPortalOidList(IMA_OID oid, IMA_OID_LIST** list);

// NETWORK_PORTAL.
IMA_API IMA_STATUS IMA_GetNetworkPortalProperties(IMA_OID oid, IMA_NETWORK_PORTAL_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_SetNetworkPortalIpAddress(IMA_OID oid, const IMA_IP_ADDRESS* address);

// PHBA, NETWORK_PORTAL.
IMA_API IMA_STATUS IMA_VMW_GetNetworkPortalProperties(IMA_OID oid, IMA_VMW_NW_PORTAL_PROPERTIES** properties);

// PHBA. A `subnetMaskLength` of 0 sets the IPv4 address; any other adds or removes the static IPv6 address.
// `failureReason` is not written.
IMA_API IMA_STATUS IMA_VMW_SetNetworkPortalIpAddress(IMA_OID oid, const IMA_IP_ADDRESS* address,
                                                     IMA_UINT32 subnetMaskLength, IMA_VMW_ADDRESS_OPERATION operation,
                                                     IMA_VMW_NP_CONFIG_ERROR* failureReason);

// PHBA, LNP, PNP. Of these, only IMA_VMW_SetDefaultGateway takes an IPv6 address.
IMA_API IMA_STATUS IMA_SetSubnetMask(IMA_OID oid, IMA_IP_ADDRESS mask);
IMA_API IMA_STATUS IMA_VMW_SetSubnetMask(IMA_OID oid, IMA_IP_ADDRESS mask);
IMA_API IMA_STATUS IMA_SetDefaultGateway(IMA_OID oid, IMA_IP_ADDRESS gateway);
IMA_API IMA_STATUS IMA_VMW_SetDefaultGateway(IMA_OID oid, IMA_IP_ADDRESS gateway);

// PNP.
IMA_API IMA_STATUS IMA_GetIpProperties(IMA_OID oid, IMA_IP_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_SetIpConfigMethod(IMA_OID oid, IMA_BOOL enableDhcpIpConfiguration);

// PHBA, PNP.
IMA_API IMA_STATUS IMA_VMW_GetIpProperties(IMA_OID oid, IMA_IP_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_VMW_GetExtendedIpProperties(IMA_OID oid, IMA_VMW_IP_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_VMW_SetIpv6ConfigMethod(IMA_OID oid, IMA_VMW_IPV6_CONFIG_METHOD method, IMA_BOOL enable);

// LNP, PNP.
IMA_API IMA_STATUS IMA_GetNetworkPortStatus(IMA_OID oid, IMA_NETWORK_PORT_STATUS* status);

// PHBA.
IMA_API IMA_STATUS IMA_VMW_GetMtuProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value);
IMA_API IMA_STATUS IMA_VMW_SetMtu(IMA_OID oid, IMA_UINT32 size);
IMA_API IMA_STATUS IMA_VMW_GetArpRedirectProperties(IMA_OID oid, IMA_BOOL_VALUE* value);
IMA_API IMA_STATUS IMA_VMW_SetArpRedirect(IMA_OID oid, IMA_BOOL enable);

// Any id.
IMA_API IMA_STATUS IMA_VMW_EnableIP(IMA_OID oid, IMA_UINT32 version, IMA_BOOL enable);
