"""A simulated Tarvox site: gateway, cloud login, portal, net-test and DNS."""
